// The parser's refusal texts in one place: the fixed ones, and how the
// composed ones are put together ("expected `fn`", "expected X or Y").
#pragma once
#include <string>
#include <string_view>

#include "host/token_kinds.hpp"
#include "syntax/parse/token_buffer.hpp"

namespace vornic::syntax::messages {

inline constexpr std::string_view kExpectedIdentifier = "expected identifier";
inline constexpr std::string_view kExpectedType = "expected type";
inline constexpr std::string_view kExpectedPattern = "expected pattern";
inline constexpr std::string_view kExpectedExpression = "expected an expression";
inline constexpr std::string_view kExpectedTraitBound = "expected a trait bound";
inline constexpr std::string_view kExpectedPathSegment = "expected path segment after `::`";
inline constexpr std::string_view kAttributeInsideAttribute = "unexpected attribute inside of attribute";
inline constexpr std::string_view kUnexpectedToken = "unexpected token";
inline constexpr std::string_view kUnexpectedEnd = "unexpected end of input";
// In front of a refusal placed at the end of a scope.
inline constexpr std::string_view kAtEndPrefix = "unexpected end of input, ";

// What was expected, as "expected X", "expected X or Y" and
// "expected one of: X, Y, Z" show it.
inline constexpr std::string_view kIdentifier = "identifier";
inline constexpr std::string_view kLifetime = "lifetime";
inline constexpr std::string_view kInteger = "integer";
// The end of the enclosing group: shown as its closing delimiter, left out
// at the top level and in an invisible group.
inline constexpr std::string_view kGroupEnd = "`)`";

// A keyword or punctuation: "`fn`", "`::`".
inline std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }
inline std::string expected(std::string_view what) { return "expected " + std::string(what); }
inline std::string found_keyword(std::string_view word) {
  return std::string(kExpectedIdentifier) + ", found keyword " + quoted(word);
}
// Past kMaxNesting: nested groups, and recursive rules.
inline std::string nests_groups() {
  return "this item nests groups more than " + std::to_string(kMaxNesting) + " levels deep";
}
inline std::string nests_syntax() {
  return "this item nests its syntax more than " + std::to_string(kMaxNesting) + " levels deep";
}

// "parentheses", "curly braces", "square brackets", "invisible group".
inline std::string_view group_name(host::Delimiter delimiter) {
  switch (delimiter) {
    case host::Delimiter::Parenthesis: return "parentheses";
    case host::Delimiter::Brace: return "curly braces";
    case host::Delimiter::Bracket: return "square brackets";
    case host::Delimiter::None: return "invisible group";
  }
  return "group";
}

// "`)`", "`}`", "`]`"; empty for an invisible group.
inline std::string_view closing(host::Delimiter delimiter) {
  switch (delimiter) {
    case host::Delimiter::Parenthesis: return "`)`";
    case host::Delimiter::Brace: return "`}`";
    case host::Delimiter::Bracket: return "`]`";
    case host::Delimiter::None: return "";
  }
  return "";
}

}  // namespace vornic::syntax::messages
