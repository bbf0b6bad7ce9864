// Generic parameters after a function name, and the where clause.
#include "syntax/parse/rules.hpp"

namespace vornic::syntax {

using namespace grammar_detail;

namespace {

// One parameter, from its attributes to its default.
bool generic_param(ParseStream& s, GenericParam& p) {
  // Taken before the attributes, so `p.range` includes them. The separating comma stays outside
  // the range and is stored in `p.comma`.
  const std::uint32_t start = s.position();
  if (!skip_outer_attrs(s)) return false;
  Lookahead la(s);
  if (la.lifetime()) {
    s.eat_lifetime();
    p.kind = GenericParam::Kind::Lifetime;
    if (peek_colon(s, 0)) {
      s.bump();
      if (!parse_bounds(s)) return false;
    }
  } else if (la.keyword("const")) {
    s.bump();
    p.kind = GenericParam::Kind::Const;
    if (!peek_binding_ident(s, 0)) {
      s.fail("expected identifier");
      return false;
    }
    s.bump();
    if (!peek_colon(s, 0)) {
      s.expect_punct(":");
      return false;
    }
    s.bump();
    if (!parse_type(s)) return false;
    if (peek_eq(s, 0)) {
      s.bump();
      if (!parse_const_or_type(s)) return false;
    }
  } else if (peek_binding_ident(s, 0)) {
    s.bump();
    p.kind = GenericParam::Kind::Type;
    if (peek_colon(s, 0)) {
      s.bump();
      if (!parse_bounds(s)) return false;
    }
    if (peek_eq(s, 0)) {
      s.bump();
      if (!parse_type(s)) return false;
    }
  } else {
    // `peek_binding_ident` does not go through the lookahead, so the identifier is added to the
    // expected tokens by hand. `>` is listed as well because the list may end here.
    la.add("identifier");
    la.punct(">");
    la.fail(s);
    return false;
  }
  p.range = s.range_from(start);
  return true;
}

// One where-clause predicate.
bool where_predicate(ParseStream& s) {
  if (s.eat_lifetime()) {
    if (!peek_colon(s, 0)) {
      s.expect_punct(":");
      return false;
    }
    s.bump();
    return parse_bounds(s).has_value();
  }
  if (s.peek_keyword("for") && s.peek_punct("<", 1)) {
    s.bump();
    // The binder is parsed to move past it and then discarded; no predicate keeps its parameters.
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
  s.expect_punct(":");
  return false;
}

bool can_begin_predicate(const ParseStream& s) {
  return s.peek_lifetime() || (s.peek_keyword("for") && s.peek_punct("<", 1)) || can_begin_type(s);
}

}  // namespace

// Without a `<` this succeeds and consumes nothing, so callers need not test first. The guard
// counts a nesting level, since a `for<...>` binder in a where clause comes back here.
bool parse_generic_params(ParseStream& s, Generics& out) {
  if (!s.peek_punct("<")) return true;
  ParseStream::Nest guard(s);
  if (!guard) return false;
  out.lt = s.bump();
  while (true) {
    // Catches both `<>` and a trailing comma. In `<T, U,>` both parameters are stored with their
    // commas, then the third pass finds `>` and ends.
    if (s.peek_punct(">")) {
      out.gt = s.bump();
      return true;
    }
    GenericParam p;
    if (!generic_param(s, p)) return false;
    if (s.peek_punct(",")) {
      p.comma = s.bump();
      out.params.push_back(p);
      continue;
    }
    out.params.push_back(p);
    if (s.peek_punct(">")) {
      out.gt = s.bump();
      return true;
    }
    Lookahead la(s);
    la.punct(",");
    la.punct(">");
    la.fail(s);
    return false;
  }
}

bool parse_where_clause(ParseStream& s, Generics& out) {
  if (!s.peek_keyword("where")) return true;
  const std::uint32_t start = s.bump();
  // A brace group is the function body and must be left for the caller. `where` with no predicates
  // is accepted.
  while (!s.eof() && !s.peek_group(host::Delimiter::Brace) && !s.peek_punct(";") && can_begin_predicate(s)) {
    if (!where_predicate(s)) return false;
    // Without a comma no further predicate can follow, so `where T: Copy {` stops before the
    // brace.
    if (!s.eat_punct(",")) break;
  }
  // Covers the `where` keyword through the last predicate, with a trailing comma if there is one.
  out.where_clause = s.range_from(start);
  return true;
}

}  // namespace vornic::syntax
