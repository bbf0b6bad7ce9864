// What the grammar rules share among themselves and show no one else: token
// tests, and rules that other rules call with options of their own.
#pragma once
#include <cstdint>

#include "base/move.hpp"
#include "base/optional.hpp"
#include "base/text.hpp"
#include "syntax/parse/grammar/grammar.hpp"
#include "syntax/parse/messages.hpp"

namespace vornic::syntax::rules {

// ---- Token tests (token_tests.cpp) ---------------------------------------------
// The grammar's questions about the trees ahead, each answered here once.

// The text of a plain (not raw) identifier at `ahead`; empty for anything else.
TextView ident_text(const ParseStream& s, std::uint32_t ahead);
// The words that any edition reserves; refused where an identifier is required.
bool is_reserved_word(TextView word);
// `self`, `Self`, `super` and `crate`: reserved, yet path segments.
bool is_path_keyword(TextView word);
// An identifier that can be a path segment: a raw one, a word that is not
// reserved, a path keyword, or `$crate`.
bool peek_segment_ident(const ParseStream& s, std::uint32_t ahead);
// An identifier that can name a binding or a parameter.
bool peek_binding_ident(const ParseStream& s, std::uint32_t ahead);
// A `:` that is not the start of `::`.
bool peek_colon(const ParseStream& s, std::uint32_t ahead);
// A `=` that is not the start of `==` or `=>`.
bool peek_eq(const ParseStream& s, std::uint32_t ahead);
// A `<` that opens generic arguments: not the start of `<=` or `<<=`
// (`x as i32 <= y` compares).
bool peek_angle_open(const ParseStream& s, std::uint32_t ahead);
// A literal value where a constant can stand: a literal, `true` or `false`
// (one tree), or `-` and a literal (two); 0 when none starts here.
std::uint32_t literal_trees(const ParseStream& s, std::uint32_t ahead);
// A macro call's `!` and its delimited group, after a path: not `!=`, and
// not an invisible group (a fragment after `!` is no macro's input).
bool peek_macro_call(const ParseStream& s, std::uint32_t ahead);
void advance(ParseStream& s, std::uint32_t n);
// Outer attributes: `#[...]`, each group carried whole.
bool skip_outer_attrs(ParseStream& s);

// ---- Rules (types.cpp, patterns.cpp) -------------------------------------------

// Where a path stands: in an expression or a pattern it takes generic
// arguments only after `::` (`a::<T>`), and no `Fn(A) -> B` sugar.
enum class PathStyle : std::uint8_t { Type, Expr };
bool parse_path(ParseStream& s, PathStyle style);
// `<T>::a` and `<T as Trait>::a`, at the `<`.
bool parse_qpath(ParseStream& s, PathStyle style);

// Whether a type may go on with `+ Bound`: not after `&`, `*`, `as` or `->`.
enum class Plus : std::uint8_t { Allowed, Refused };
// Whether a bound list may be empty (`T:` in generics) or needs one (`dyn`).
enum class Bounds : std::uint8_t { MayBeNone, AtLeastOne };
// A type that takes no `+ Bound` (after `&`, `as` and `->`).
Optional<TokenRange> parse_type_no_plus(ParseStream& s);
bool can_begin_type(const ParseStream& s);
bool parse_const_or_type(ParseStream& s);
// A pattern with top-level alternatives, as `let` and `for` take it.
Optional<TokenRange> parse_pattern_alt(ParseStream& s);

// ---- Groups and lists ------------------------------------------------------------

// parse_group where only whether the group was read matters.
template <class Body>
[[gnu::always_inline]] inline bool read_group(ParseStream& s, host::Delimiter delimiter, Body&& body) {
  return parse_group(s, delimiter, vornic::forward<Body>(body)).has_value();
}

// The elements of a list and the punctuation `close` that ends it (`>` of
// angle brackets, `|` of closure parameters), after the opening one: each
// element read by `element` (a callable taking ParseStream& and returning a
// Optional of it) and handed to `keep` with the comma after it, if
// any; each but the last followed by a comma. Returns the index of `close`.
template <class Element, class Keep>
Optional<TreeIndex> comma_list_until(ParseStream& s, char close, Element&& element, Keep&& keep) {
  const char closing[] = {close, '\0'};
  while (!s.peek_punct(closing)) {
    auto value = element(s);
    if (!value) return {};
    Optional<TreeIndex> comma;
    if (s.peek_punct(",")) comma = s.bump();
    keep(vornic::move(*value), comma);
    if (comma) continue;
    if (s.peek_punct(closing)) break;
    Lookahead la(s);
    la.punct(",");
    la.punct(closing);
    la.fail(s);
    return {};
  }
  return s.bump();
}

}  // namespace vornic::syntax::rules
