// What the grammar rules share among themselves and show no one else: token
// tests, and rules that other rules call with options of their own.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "syntax/parse/grammar.hpp"

namespace vornic::syntax::grammar_detail {

// ---- Token tests (token_tests.cpp) ---------------------------------------------

// The text of a plain (not raw) identifier at `ahead`; empty for anything else.
std::string_view ident_text(const ParseStream& s, std::uint32_t ahead);
// `self`, `Self`, `super` and `crate`: reserved, yet path segments.
bool is_path_keyword(std::string_view word);
bool peek_segment_ident(const ParseStream& s, std::uint32_t ahead);
bool peek_binding_ident(const ParseStream& s, std::uint32_t ahead);
bool peek_colon(const ParseStream& s, std::uint32_t ahead);
bool peek_eq(const ParseStream& s, std::uint32_t ahead);
void advance(ParseStream& s, std::uint32_t n);
bool skip_outer_attrs(ParseStream& s);

// ---- Rules (types.cpp, patterns.cpp) -------------------------------------------

// A path; `expr_style` paths take generic arguments only after `::`.
bool parse_path(ParseStream& s, bool expr_style);
// `<T>::a` and `<T as Trait>::a`, at the `<`.
bool parse_qpath(ParseStream& s, bool expr_style);
// A type that takes no `+ Bound` (after `&`, `as` and `->`).
std::optional<TokenRange> parse_type_no_plus(ParseStream& s);
bool can_begin_type(const ParseStream& s);
bool parse_const_or_type(ParseStream& s);
// A pattern with top-level alternatives, as `let` and `for` take it.
std::optional<TokenRange> parse_pattern_alt(ParseStream& s);

// ---- Lists ---------------------------------------------------------------------

// The elements of a list in angle brackets and its `>`, after the `<`: each
// element read by `element` (a callable taking ParseStream& and returning a
// std::optional of it), each followed by a comma or by the `>`. Sets `gt`.
template <class T, class Element>
bool angle_list_rest(ParseStream& s, Punctuated<T>& out, std::uint32_t& gt, Element&& element) {
  while (!s.peek_punct(">")) {
    std::optional<T> value = element(s);
    if (!value) return false;
    std::optional<std::uint32_t> comma;
    if (s.peek_punct(",")) comma = s.bump();
    out.push(std::move(*value), comma);
    if (comma) continue;
    if (s.peek_punct(">")) break;
    Lookahead la(s);
    la.punct(",");
    la.punct(">");
    la.fail(s);
    return false;
  }
  gt = s.bump();
  return true;
}

}  // namespace vornic::syntax::grammar_detail
