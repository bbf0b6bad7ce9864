// Types, paths, trait bounds and generic arguments.
#include "base/text.hpp"
#include "syntax/parse/grammar/rules.hpp"

namespace vornic::syntax::rules {
namespace {

using host::Delimiter;

// A type; `one_segment`, when given, is set when it is a path of one segment
// (which `= Type` or `: Bound` may follow in generic arguments).
Optional<TokenRange> read_type(ParseStream& s, Plus plus, bool* one_segment = nullptr);
bool bound_list(ParseStream& s, Plus plus, Bounds bounds);

void fail_type(ParseStream& s) { s.fail(messages::kExpectedType); }

bool peek_fn_start(const ParseStream& s) {
  return s.peek_keyword("fn") || s.peek_keyword("unsafe") || s.peek_keyword("extern");
}

// A path as parsed: how it began, how many segments it had, whether the
// last took generic arguments.
struct PathShape {
  bool fragment = false;  // it began with a fragment
  std::uint32_t segments = 0;
  bool leading_colon = false;
  bool last_has_args = false;
};

// `Fn(A, B) -> C` sugar (also `method(..)`): at the parenthesis group.
bool paren_args(ParseStream& s) {
  bool ok = read_group(s, Delimiter::Parenthesis, [](ParseStream& inner) {
    while (!inner.eof()) {
      if (inner.peek_punct("..") && !inner.peek_punct("..=") && !inner.peek_punct("...")) {
        advance(inner, 2);
      } else if (!read_type(inner, Plus::Allowed)) {
        return false;
      }
      if (!inner.eat_punct(",")) break;
    }
    return true;
  });
  if (!ok) return false;
  if (s.peek_punct("->")) {
    advance(s, 2);
    if (!read_type(s, Plus::Refused)) return false;
  }
  return true;
}

// Segments from the one at the stream's position on.
bool path_segments(ParseStream& s, PathStyle style, PathShape& shape) {
  while (true) {
    if (!peek_segment_ident(s, 0)) {
      s.fail(messages::kExpectedIdentifier);
      return false;
    }
    s.bump();
    ++shape.segments;
    shape.last_has_args = false;
    if (s.peek_punct("::") && peek_angle_open(s, 2)) {
      if (!parse_angle_args(s)) return false;
      shape.last_has_args = true;
    } else if (style == PathStyle::Type && peek_angle_open(s, 0)) {
      if (!parse_angle_args(s)) return false;
      shape.last_has_args = true;
    } else if (style == PathStyle::Type && s.peek_group(Delimiter::Parenthesis)) {
      if (!paren_args(s)) return false;
      shape.last_has_args = true;
      return true;
    }
    if (!s.peek_punct("::")) return true;
    advance(s, 2);
  }
}

bool any_path(ParseStream& s, PathStyle style, PathShape& shape) {
  if (s.peek_group(Delimiter::None)) {
    s.bump();  // a `$p:path` or `$t:ty` fragment, which `::Name` may follow
    shape.fragment = true;
    if (!s.peek_punct("::") || !s.peek_ident(2)) return true;
    advance(s, 2);
    return path_segments(s, style, shape);
  }
  if (s.peek_punct("::")) {
    shape.leading_colon = true;
    advance(s, 2);
  }
  return path_segments(s, style, shape);
}

// `(A, name: B, ...)`: a parameter's name is optional, and `...` ends a C
// variadic list.
bool fn_ptr_params(ParseStream& s) {
  return read_group(s, Delimiter::Parenthesis, [](ParseStream& inner) {
    while (!inner.eof()) {
      if (!skip_outer_attrs(inner)) return false;
      if (inner.peek_punct("...")) {
        advance(inner, 3);
      } else {
        if ((peek_binding_ident(inner, 0) || inner.peek_keyword("_") || inner.peek_keyword("self")) &&
            peek_colon(inner, 1)) {
          advance(inner, 2);
        }
        if (!read_type(inner, Plus::Allowed)) return false;
      }
      if (!inner.eat_punct(",")) break;
    }
    return true;
  });
}

// `unsafe extern "C" fn(A, ...) -> R`, after any `for<...>`.
bool fn_ptr(ParseStream& s) {
  s.eat_keyword("unsafe");
  if (s.eat_keyword("extern")) {
    if (s.peek_literal()) s.bump();
  }
  if (!s.expect_keyword("fn")) return false;
  if (!fn_ptr_params(s)) return false;
  if (s.peek_punct("->")) {
    advance(s, 2);
    if (!read_type(s, Plus::Refused)) return false;
  }
  return true;
}

// `for<...>`: the same grammar as generic parameters.
bool binder(ParseStream& s) {
  s.bump();
  Generics ignored;
  return parse_generic_params(s, ignored);
}

// The rest of a bound list after a `+` that followed a type.
bool plus_bounds(ParseStream& s) {
  s.bump();
  return bound_list(s, Plus::Allowed, Bounds::MayBeNone);
}

bool paren_type(ParseStream& s, Plus plus) {
  bool single = false;
  bool ok = read_group(s, Delimiter::Parenthesis, [&](ParseStream& inner) {
    if (inner.eof()) return true;
    if (!read_type(inner, Plus::Allowed)) return false;
    if (!inner.eat_punct(",")) {
      single = true;
      return true;
    }
    while (!inner.eof()) {
      if (!read_type(inner, Plus::Allowed)) return false;
      if (!inner.eat_punct(",")) break;
    }
    return true;
  });
  if (!ok) return false;
  if (single && plus == Plus::Allowed && s.peek_punct("+")) return plus_bounds(s);
  return true;
}

bool slice_type(ParseStream& s) {
  return read_group(s, Delimiter::Bracket, [](ParseStream& inner) {
    if (!read_type(inner, Plus::Allowed)) return false;
    return !inner.eat_punct(";") || parse_expr(inner).has_value();
  });
}

bool path_type(ParseStream& s, Plus plus, bool* one_segment = nullptr) {
  PathShape shape;
  if (!any_path(s, PathStyle::Type, shape)) return false;
  if (!shape.fragment && !shape.last_has_args && peek_macro_call(s, 0)) {
    advance(s, 2);  // a macro in type position
    return true;
  }
  if (plus == Plus::Allowed && s.peek_punct("+")) return plus_bounds(s);
  if (one_segment != nullptr) *one_segment = shape.segments == 1 && !shape.leading_colon && !shape.fragment;
  return true;
}

// The parts of read_type by its first tree, and angle_args, inline: each
// would be one more frame on every level of a nested type.

// At a group: `(A, B)`, `(A)`, `[T]`, `[T; N]`, or a `$t:ty` fragment.
[[gnu::always_inline]] inline bool group_type(ParseStream& s, Delimiter delimiter, Plus plus) {
  switch (delimiter) {
    case Delimiter::Parenthesis: return paren_type(s, plus);
    case Delimiter::Bracket: return slice_type(s);
    case Delimiter::None: return path_type(s, plus);  // a `$t:ty` fragment
    case Delimiter::Brace: break;
  }
  fail_type(s);
  return false;
}

// At punctuation: `&'a mut T`, `*const T`, `!`, `<T as Trait>::A`,
// `::a::B`, a bare trait object `?Sized + Trait` or `'a + Trait`.
[[gnu::always_inline]] inline bool punct_type(ParseStream& s, char ch, Plus plus) {
  switch (ch) {
    case '&':
      s.bump();
      s.eat_lifetime();
      s.eat_keyword("mut");
      return read_type(s, Plus::Refused).has_value();
    case '*':
      s.bump();
      if (!s.eat_keyword("const") && !s.eat_keyword("mut")) {
        Lookahead la(s);
        la.keyword("const");
        la.keyword("mut");
        la.fail(s);
        return false;
      }
      return read_type(s, Plus::Refused).has_value();
    case '!': s.bump(); return true;
    case '<': return parse_qpath(s, PathStyle::Type);
    case ':':
      if (!s.peek_punct("::")) break;
      return path_type(s, plus);
    case '?':
    case '~': return bound_list(s, plus, Bounds::AtLeastOne);
    case '\'':
      if (!s.peek_lifetime() || plus == Plus::Refused || !s.peek_punct("+", 2)) break;
      return bound_list(s, Plus::Allowed, Bounds::AtLeastOne);
    default: break;
  }
  fail_type(s);
  return false;
}

// At a word: `_`, `impl Trait`, `dyn Trait`, a function pointer, a
// higher-ranked `for<'a> ...`, or a path.
[[gnu::always_inline]] inline bool word_type(ParseStream& s, Plus plus, bool* one_segment) {
  TextView word = ident_text(s, 0);
  if (word == "_") return s.eat_keyword("_");
  if (word == "impl" || word == "dyn") {
    s.bump();
    return bound_list(s, plus, Bounds::AtLeastOne);
  }
  if (word == "fn" || word == "unsafe" || word == "extern") return fn_ptr(s);
  if (word == "for" && s.peek_punct("<", 1)) {
    if (!binder(s)) return false;
    // A function pointer, or a bare trait object with a higher-ranked first bound.
    return peek_fn_start(s) ? fn_ptr(s) : path_type(s, plus);
  }
  if (peek_segment_ident(s, 0)) return path_type(s, plus, one_segment);
  fail_type(s);
  return false;
}

Optional<TokenRange> read_type(ParseStream& s, Plus plus, bool* one_segment) {
  ParseStream::Nest guard(s);
  if (!guard) return {};
  if (one_segment != nullptr) *one_segment = false;
  const TreeIndex start = s.position();
  const Entry* e = s.peek();
  bool ok = false;
  if (e == nullptr || e->literal() != nullptr) {
    fail_type(s);
  } else if (const host::Group* g = e->group()) {
    ok = group_type(s, g->delimiter, plus);
  } else if (const host::Punct* p = e->punct()) {
    ok = punct_type(s, p->ch, plus);
  } else {
    ok = word_type(s, plus, one_segment);
  }
  if (!ok) return {};
  return s.range_from(start);
}

// ---- Bounds -----------------------------------------------------------------

bool can_begin_bound(const ParseStream& s) {
  const Entry* e = s.peek();
  if (e == nullptr) return false;
  if (const host::Group* g = e->group()) {
    if (g->delimiter == Delimiter::Parenthesis || g->delimiter == Delimiter::None) return true;
    // `[const] Trait`
    return g->delimiter == Delimiter::Bracket && (peek_segment_ident(s, 1) || s.peek_punct("::", 1));
  }
  if (const host::Punct* p = e->punct()) {
    switch (p->ch) {
      case '\'': return s.peek_lifetime();
      case '?':
      case '~': return true;
      case '!': return !s.peek_punct("!=");
      case ':': return s.peek_punct("::");
      default: return false;
    }
  }
  TextView word = ident_text(s, 0);
  if (word == "for") return s.peek_punct("<", 1);
  if (word == "const" || word == "async" || word == "use") return true;
  return peek_segment_ident(s, 0);
}

bool bound(ParseStream& s) {
  if (s.eat_lifetime()) return true;
  if (s.peek_group(Delimiter::Parenthesis)) {
    // The one way back to a bound that passes no other level.
    ParseStream::Nest guard(s);
    if (!guard) return false;
    return read_group(s, Delimiter::Parenthesis,
                      [](ParseStream& inner) { return bound_list(inner, Plus::Allowed, Bounds::AtLeastOne); });
  }
  if (s.peek_keyword("use") && s.peek_punct("<", 1)) {
    s.bump();  // precise capturing: `use<'a, T>`
    return parse_angle_args(s).has_value();
  }
  // Modifiers, in whatever order they come.
  while (true) {
    if (s.peek_keyword("for") && s.peek_punct("<", 1)) {
      if (!binder(s)) return false;
    } else if (s.peek_punct("~")) {
      s.bump();
      s.eat_keyword("const");
    } else if (s.peek_keyword("const") || s.peek_keyword("async")) {
      s.bump();
    } else if (s.peek_punct("?") || (s.peek_punct("!") && !s.peek_punct("!="))) {
      s.bump();
    } else if (s.peek_group(Delimiter::Bracket) && (peek_segment_ident(s, 1) || s.peek_punct("::", 1))) {
      s.bump();
    } else {
      break;
    }
  }
  if (s.peek_group(Delimiter::None)) {
    s.bump();
    return true;
  }
  if (s.peek_punct("::") || peek_segment_ident(s, 0)) {
    PathShape shape;
    return any_path(s, PathStyle::Type, shape);
  }
  s.fail(messages::kExpectedTraitBound);
  return false;
}

// Bounds separated by `+`, a trailing `+` allowed. With Plus::Refused only
// one bound is read (a type after `&` or `as` cannot take more).
bool bound_list(ParseStream& s, Plus plus, Bounds bounds) {
  if (!can_begin_bound(s)) {
    if (bounds == Bounds::MayBeNone) return true;
    s.fail(messages::kExpectedTraitBound);
    return false;
  }
  while (true) {
    // `use<..>` may also stand in front of the bounds without a `+`.
    const bool capture = s.peek_keyword("use") && s.peek_punct("<", 1);
    if (!bound(s)) return false;
    if (capture && can_begin_bound(s)) continue;
    if (plus == Plus::Refused || !s.peek_punct("+")) return true;
    s.bump();
    if (!can_begin_bound(s)) return true;
  }
}

// One generic argument: a lifetime, a constant, a type, or a binding or
// bound on an associated item.
Optional<GenericArg> generic_arg(ParseStream& s) {
  GenericArg arg;
  const TreeIndex start = s.position();
  const std::uint32_t lifetime = s.lifetime_trees();
  if (lifetime != 0 && !s.peek_punct("+", lifetime)) {
    advance(s, lifetime);
    arg.lifetime = true;
  } else if (literal_trees(s, 0) != 0 || s.peek_group(Delimiter::Brace)) {
    if (!parse_const_or_type(s)) return {};
  } else {
    bool one_segment = false;
    if (!read_type(s, Plus::Allowed, &one_segment)) return {};
    if (one_segment && peek_eq(s, 0)) {
      s.bump();  // `Item = T`, `N = 3`
      if (!parse_const_or_type(s)) return {};
    } else if (one_segment && peek_colon(s, 0)) {
      s.bump();  // `Item: Bound`, a level of its own: its type was read already
      ParseStream::Nest guard(s);
      if (!guard || !bound_list(s, Plus::Allowed, Bounds::MayBeNone)) return {};
    }
  }
  arg.range = s.range_from(start);
  return arg;
}

// `Trait + 'a` after `:`: the bounds of a generic parameter or a where
// clause, none at all allowed.
Optional<TokenRange> bounds(ParseStream& s) {
  const TreeIndex start = s.position();
  if (!bound_list(s, Plus::Allowed, Bounds::MayBeNone)) return {};
  return s.range_from(start);
}

[[gnu::always_inline]] inline Optional<AngleArgs> angle_args(ParseStream& s) {
  AngleArgs out;
  if (s.peek_punct("::") && s.peek_punct("<", 2)) {
    out.colon2 = s.position();
    advance(s, 2);
  }
  Optional<TreeIndex> lt = s.expect_punct("<");
  if (!lt) return {};
  out.lt = *lt;
  auto keep = [&](GenericArg a, Optional<TreeIndex> comma) { out.args.push(vornic::move(a), comma); };
  Optional<TreeIndex> gt = comma_list_until(s, '>', generic_arg, keep);
  if (!gt) return {};
  out.gt = *gt;
  if (s.state().angle_lists != nullptr) s.state().angle_lists->push_back(out);
  return out;
}

}  // namespace

bool parse_path(ParseStream& s, PathStyle style) {
  PathShape shape;
  return any_path(s, style, shape);
}

// `<T>::a::b` and `<T as Trait>::a::b`, at the `<`.
bool parse_qpath(ParseStream& s, PathStyle style) {
  if (!s.expect_punct("<")) return false;
  if (!read_type(s, Plus::Allowed)) return false;
  if (s.eat_keyword("as")) {
    PathShape trait;
    if (!any_path(s, PathStyle::Type, trait)) return false;
  }
  if (!s.expect_punct(">")) return false;
  if (!s.expect_punct("::")) return false;
  PathShape shape;
  return path_segments(s, style, shape);
}

Optional<TokenRange> parse_type_no_plus(ParseStream& s) { return read_type(s, Plus::Refused); }

bool can_begin_type(const ParseStream& s) {
  const Entry* e = s.peek();
  if (e == nullptr) return false;
  if (const host::Group* g = e->group()) return g->delimiter != Delimiter::Brace;
  if (const host::Punct* p = e->punct()) {
    return TextView("&*!<?~").find(p->ch) != TextView::npos || s.peek_punct("::");
  }
  TextView word = ident_text(s, 0);
  if (word == "_" || word == "impl" || word == "dyn" || word == "fn" || word == "unsafe" || word == "extern" ||
      word == "for") {
    return true;
  }
  return peek_segment_ident(s, 0);
}

// A generic argument that is a constant (`3`, `-1`, `'x'`, `true`, `{ N }`)
// or else a type.
bool parse_const_or_type(ParseStream& s) {
  if (const std::uint32_t n = s.peek_group(Delimiter::Brace) ? 1 : literal_trees(s, 0)) {
    advance(s, n);
    return true;
  }
  return read_type(s, Plus::Allowed).has_value();
}

}  // namespace vornic::syntax::rules

namespace vornic::syntax {

Optional<TokenRange> parse_type(ParseStream& s) { return rules::read_type(s, rules::Plus::Allowed); }

Optional<TokenRange> parse_bounds(ParseStream& s) { return rules::bounds(s); }

Optional<AngleArgs> parse_angle_args(ParseStream& s) { return rules::angle_args(s); }

}  // namespace vornic::syntax
