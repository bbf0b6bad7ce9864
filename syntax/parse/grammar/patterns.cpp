// Patterns. A delimited group in pattern position is self-delimiting, so
// tuple, slice, struct and macro patterns are carried whole, never entered.
#include "base/text.hpp"
#include "syntax/parse/grammar/rules.hpp"

namespace vornic::syntax::rules {
namespace {

using host::Delimiter;

void fail_pattern(ParseStream& s) { s.fail(messages::kExpectedPattern); }

bool peek_range_op(const ParseStream& s) { return s.peek_punct("..") && !s.peek_punct("..."); }

bool peek_closed_range_op(const ParseStream& s) { return s.peek_punct("..=") || s.peek_punct("..."); }

// What can end a range pattern: a literal, a negative number, a path or a
// constant fragment.
bool can_begin_range_end(const ParseStream& s) {
  if (s.peek_literal() || s.peek_group(Delimiter::None)) return true;
  if (s.peek_punct("-") && s.peek_literal(1)) return true;
  if (s.peek_punct("::") || s.peek_punct("<")) return true;
  if (s.peek_keyword("const") && s.peek_group(Delimiter::Brace, 1)) return true;
  return peek_segment_ident(s, 0) || s.peek_keyword("true") || s.peek_keyword("false");
}

bool range_end(ParseStream& s) {
  // A fragment (a constant's path, a literal) is one tree.
  if (const std::uint32_t n = s.peek_group(Delimiter::None) ? 1 : literal_trees(s, 0)) {
    advance(s, n);
    return true;
  }
  if (s.peek_keyword("const") && s.peek_group(Delimiter::Brace, 1)) {
    advance(s, 2);
    return true;
  }
  if (s.peek_punct("<")) return parse_qpath(s, PathStyle::Expr);
  if (s.peek_punct("::") || peek_segment_ident(s, 0)) return parse_path(s, PathStyle::Expr);
  fail_pattern(s);
  return false;
}

// After a pattern that can be a range's lower bound.
bool range_rest(ParseStream& s) {
  if (peek_closed_range_op(s)) {
    advance(s, 3);
    return range_end(s);
  }
  if (peek_range_op(s)) {
    advance(s, 2);
    if (can_begin_range_end(s)) return range_end(s);
  }
  return true;
}

// After a path: a tuple struct, a struct, a macro, or a range.
bool path_rest(ParseStream& s) {
  if (s.peek_group(Delimiter::Parenthesis) || s.peek_group(Delimiter::Brace)) {
    s.bump();
    return true;
  }
  if (peek_macro_call(s, 0)) {
    advance(s, 2);
    return true;
  }
  return range_rest(s);
}

bool pattern_no_alt(ParseStream& s);

// The parts of pattern_no_alt by its first tree, inline: each would be one
// more frame on every level of a nested pattern.

// At a group: a tuple or slice pattern carried whole, or a fragment.
[[gnu::always_inline]] inline bool group_pattern(ParseStream& s, const host::Group& g) {
  if (g.delimiter == Delimiter::Brace) {
    fail_pattern(s);
    return false;
  }
  s.bump();
  if (g.delimiter != Delimiter::None) return true;
  // A `$p:pat` fragment, or a path or literal one that more can follow.
  if (s.peek_group(Delimiter::Parenthesis) || s.peek_group(Delimiter::Brace)) {
    s.bump();
    return true;
  }
  return range_rest(s);
}

// At punctuation: `&pat`, `-1`, `..`, `..=end`, `!`, `<T>::C`, `::a::B`.
[[gnu::always_inline]] inline bool punct_pattern(ParseStream& s, char ch) {
  switch (ch) {
    case '&':
      s.bump();
      s.eat_keyword("mut");
      return pattern_no_alt(s);
    case '-':
      if (!s.peek_literal(1)) break;
      advance(s, 2);
      return range_rest(s);
    case '.':
      if (peek_closed_range_op(s)) {
        advance(s, 3);
        return range_end(s);
      }
      if (peek_range_op(s)) {
        advance(s, 2);  // `..` rest, or a range to an end
        if (can_begin_range_end(s)) return range_end(s);
        return true;
      }
      break;
    case '!':
      if (s.peek_punct("!=")) break;
      s.bump();  // the never pattern
      return true;
    case '<':
      if (!parse_qpath(s, PathStyle::Expr)) return false;
      return path_rest(s);
    case ':':
      if (!s.peek_punct("::")) break;
      if (!parse_path(s, PathStyle::Expr)) return false;
      return path_rest(s);
    default: break;
  }
  fail_pattern(s);
  return false;
}

// `ref mut name @ pat`, after `ref` or `mut`.
[[gnu::always_inline]] inline bool binding_pattern(ParseStream& s) {
  s.eat_keyword("ref");
  s.eat_keyword("mut");
  if (!peek_binding_ident(s, 0)) {
    s.fail(messages::kExpectedIdentifier);
    return false;
  }
  s.bump();
  if (s.peek_punct("@")) {
    s.bump();
    return pattern_no_alt(s);
  }
  return true;
}

// At a word: `_`, `true`, `box pat`, `const { .. }`, a binding, or a path.
[[gnu::always_inline]] inline bool word_pattern(ParseStream& s) {
  TextView word = ident_text(s, 0);
  if (word == "_") return s.eat_keyword("_");
  if (word == "true" || word == "false") {
    s.bump();
    return range_rest(s);
  }
  if (word == "box") {
    s.bump();
    return pattern_no_alt(s);
  }
  if (word == "const" && s.peek_group(Delimiter::Brace, 1)) {
    advance(s, 2);
    return range_rest(s);
  }
  if (word == "ref" || word == "mut") return binding_pattern(s);
  if (!peek_segment_ident(s, 0)) {
    fail_pattern(s);
    return false;
  }
  // A lone identifier binds, unless a path, a struct, a tuple struct, a
  // macro or a range goes on from it.
  const bool path_follows = s.peek_punct("::", 1) || s.peek_group(Delimiter::Parenthesis, 1) ||
                            s.peek_group(Delimiter::Brace, 1) || peek_macro_call(s, 1) || s.peek_punct("..", 1);
  if (!path_follows) {
    s.bump();
    if (s.peek_punct("@")) {
      s.bump();
      return pattern_no_alt(s);
    }
    return true;
  }
  if (!parse_path(s, PathStyle::Expr)) return false;
  return path_rest(s);
}

// One pattern without top-level alternatives, by its first tree.
bool pattern_no_alt(ParseStream& s) {
  ParseStream::Nest guard(s);
  if (!guard) return false;
  const Entry* e = s.peek();
  if (e == nullptr) {
    fail_pattern(s);
    return false;
  }
  if (const host::Group* g = e->group()) return group_pattern(s, *g);
  if (e->literal() != nullptr) {
    s.bump();
    return range_rest(s);
  }
  if (const host::Punct* p = e->punct()) return punct_pattern(s, p->ch);
  return word_pattern(s);
}

}  // namespace

Optional<TokenRange> parse_pattern_alt(ParseStream& s) {
  const TreeIndex start = s.position();
  if (s.peek_punct("|") && !s.peek_punct("||")) s.bump();
  while (true) {
    if (!pattern_no_alt(s)) return {};
    if (!s.peek_punct("|") || s.peek_punct("||") || s.peek_punct("|=")) break;
    s.bump();
  }
  return s.range_from(start);
}

}  // namespace vornic::syntax::rules

namespace vornic::syntax {

Optional<TokenRange> parse_param_pattern(ParseStream& s) {
  const TreeIndex start = s.position();
  if (!rules::pattern_no_alt(s)) return {};
  return s.range_from(start);
}

}  // namespace vornic::syntax
