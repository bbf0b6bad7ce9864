// A function's parameter list: self forms, patterns with types, attributes
// on parameters, and a trailing C variadic.
#include "syntax/parse/grammar/rules.hpp"

namespace vornic::syntax::rules {
namespace {

// `self` as a parameter, not as the start of a path such as `self::C`.
bool peek_self(const ParseStream& s, std::uint32_t ahead) {
  return s.peek_keyword("self", ahead) && !s.peek_punct("::", ahead + 1);
}

// A self form before any `: Type`: how many trees it takes (0 when there is
// none here), and whether it may take a type (only `self` and `mut self` do).
struct SelfForm {
  std::uint32_t trees = 0;
  bool typed = false;
};

SelfForm self_form(const ParseStream& s) {
  if (peek_self(s, 0)) return {1, true};
  if (s.peek_keyword("mut") && peek_self(s, 1)) return {2, true};
  if (!s.peek_punct("&")) return {};
  std::uint32_t n = 1;
  n += s.lifetime_trees(n);
  if (s.peek_keyword("mut", n)) ++n;
  return {peek_self(s, n) ? n + 1 : 0, false};
}

// After attributes: `...` or `pat: ...`, when a variadic is what follows.
bool peek_variadic(const ParseStream& s) {
  if (s.peek_punct("...")) return true;
  // `args: ...` with a simple binding or `_`.
  if (!s.peek_ident()) return false;
  std::uint32_t n = 1;
  if (s.peek_keyword("mut")) n = 2;
  return peek_colon(s, n) && s.peek_punct("...", n + 1);
}

bool fn_params(ParseStream& content, ParamList& out) {
  ParseStream& s = content;
  while (!s.eof()) {
    const TreeIndex start = s.position();
    if (!skip_outer_attrs(s)) return false;
    if (peek_variadic(s)) {
      if (!s.peek_punct("...")) {
        if (!parse_param_pattern(s)) return false;
        s.bump();  // `:`
      }
      advance(s, 3);
      out.variadic = s.range_from(start);
      if (s.eat_punct(",") && !s.eof()) {
        Lookahead la(s);
        la.end();
        la.fail(s);
        return false;
      }
    } else {
      if (SelfForm self = self_form(s); self.trees != 0) {
        advance(s, self.trees);
        if (self.typed && peek_colon(s, 0)) {
          s.bump();
          if (!parse_type(s)) return false;
        }
      } else {
        if (!parse_param_pattern(s)) return false;
        if (!peek_colon(s, 0)) {
          s.fail_punct(":");
          return false;
        }
        s.bump();
        if (!parse_type(s)) return false;
      }
      Optional<TreeIndex> comma;
      TokenRange range = s.range_from(start);
      if (s.peek_punct(",")) comma = s.bump();
      out.params.push(Param{range}, comma);
      if (comma) continue;
    }
    if (!s.eof()) {
      Lookahead la(s);
      la.punct(",");
      la.fail(s);
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace vornic::syntax::rules

namespace vornic::syntax {

bool parse_fn_params(ParseStream& content, ParamList& out) { return rules::fn_params(content, out); }

}  // namespace vornic::syntax
