// Generic parameters after a function name, and the where clause.
#include "syntax/parse/grammar/rules.hpp"

namespace vornic::syntax::rules {
namespace {

// One parameter, from its attributes to its default.
Optional<GenericParam> generic_param(ParseStream& s) {
  GenericParam p;
  const TreeIndex start = s.position();
  if (!skip_outer_attrs(s)) return {};
  Lookahead la(s);
  if (la.lifetime()) {
    s.eat_lifetime();
    p.kind = GenericParam::Kind::Lifetime;
    if (peek_colon(s, 0)) {
      s.bump();
      if (!parse_bounds(s)) return {};
    }
  } else if (la.keyword("const")) {
    s.bump();
    p.kind = GenericParam::Kind::Const;
    // A const parameter must have both a name and a type: `const N: usize = 3` passes, `const N =
    // 3` is refused at the `=`.
    if (!peek_binding_ident(s, 0)) {
      s.fail(messages::kExpectedIdentifier);
      return {};
    }
    s.bump();
    if (!peek_colon(s, 0)) {
      s.fail_punct(":");
      return {};
    }
    s.bump();
    if (!parse_type(s)) return {};
    if (peek_eq(s, 0)) {
      s.bump();
      if (!parse_const_or_type(s)) return {};
    }
  } else if (peek_binding_ident(s, 0)) {
    s.bump();
    p.kind = GenericParam::Kind::Type;
    // `T:` with nothing after the colon passes, since parse_bounds accepts an empty list.
    if (peek_colon(s, 0)) {
      s.bump();
      if (!parse_bounds(s)) return {};
    }
    if (peek_eq(s, 0)) {
      s.bump();
      if (!parse_type(s)) return {};
    }
  } else {
    // comma_list_until calls in here only when the stream is not at `>`, so the refusal names `>`
    // beside the identifier: either could have stood here.
    la.add(Text(messages::kIdentifier));
    la.punct(">");
    la.fail(s);
    return {};
  }
  p.range = s.range_from(start);
  return p;
}

// `'a: 'b + 'c`, `for<'a> T: Bound`, `T: Bound` or `T = U`.
bool where_predicate(ParseStream& s) {
  if (s.eat_lifetime()) {
    if (!peek_colon(s, 0)) {
      s.fail_punct(":");
      return false;
    }
    s.bump();
    return parse_bounds(s).has_value();
  }
  // Only `for` is consumed here: parse_generic_params has to start at the `<`, or it would return
  // true having read nothing. The binder is dropped, as the clause is kept only as a range.
  if (s.peek_keyword("for") && s.peek_punct("<", 1)) {
    s.bump();
    Generics binder;
    if (!parse_generic_params(s, binder)) return false;
  }
  if (!parse_type(s)) return false;
  if (peek_colon(s, 0)) {
    s.bump();
    return parse_bounds(s).has_value();
  }
  if (peek_eq(s, 0)) {  // `T = U`
    s.bump();
    return parse_type(s).has_value();
  }
  s.fail_punct(":");
  return false;
}

// can_begin_type refuses a `'`, so a lifetime predicate such as `'a: 'b` needs its own test.
bool can_begin_predicate(const ParseStream& s) {
  return s.peek_lifetime() || (s.peek_keyword("for") && s.peek_punct("<", 1)) || can_begin_type(s);
}

bool generic_params(ParseStream& s, Generics& out) {
  if (!s.peek_punct("<")) return true;
  // A bound's `for<...>` comes back here without passing through a type, so each list takes a
  // nesting level itself.
  ParseStream::Nest guard(s);
  if (!guard) return false;
  out.lt = s.bump();
  out.gt = comma_list_until(s, '>', generic_param, [&](GenericParam p, Optional<TreeIndex> comma) {
    out.params.push(vornic::move(p), comma);
  });
  return out.gt.has_value();
}

bool where_clause(ParseStream& s, Generics& out) {
  if (!s.peek_keyword("where")) return true;
  const TreeIndex start = s.bump();
  while (!s.eof() && !s.peek_group(host::Delimiter::Brace) && !s.peek_punct(";") && can_begin_predicate(s)) {
    if (!where_predicate(s)) return false;
    // Without a comma the clause ends and the next tree is left to the caller. A trailing comma
    // falls inside the range, and `where` with no predicate is accepted.
    if (!s.eat_punct(",")) break;
  }
  out.where_clause = s.range_from(start);
  return true;
}

}  // namespace
}  // namespace vornic::syntax::rules

namespace vornic::syntax {

bool parse_generic_params(ParseStream& s, Generics& out) { return rules::generic_params(s, out); }

bool parse_where_clause(ParseStream& s, Generics& out) { return rules::where_clause(s, out); }

}  // namespace vornic::syntax
