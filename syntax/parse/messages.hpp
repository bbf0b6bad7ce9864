// The parser's refusal texts in one place: the fixed ones, and how the
// composed ones are put together ("expected `fn`", "expected X or Y").
#pragma once
#include "base/text.hpp"
#include "host/tokens/token_kinds.hpp"
#include "syntax/parse/token_buffer.hpp"

namespace vornic::syntax::messages {

inline constexpr TextView kExpectedIdentifier = "expected identifier";
inline constexpr TextView kExpectedType = "expected type";
inline constexpr TextView kExpectedPattern = "expected pattern";
inline constexpr TextView kExpectedExpression = "expected an expression";
inline constexpr TextView kExpectedTraitBound = "expected a trait bound";
inline constexpr TextView kExpectedPathSegment = "expected path segment after `::`";
inline constexpr TextView kAttributeInsideAttribute = "unexpected attribute inside of attribute";
inline constexpr TextView kUnexpectedToken = "unexpected token";
inline constexpr TextView kUnexpectedEnd = "unexpected end of input";
// In front of a refusal placed at the end of a scope.
inline constexpr TextView kAtEndPrefix = "unexpected end of input, ";

// What was expected, as "expected X", "expected X or Y" and
// "expected one of: X, Y, Z" show it.
inline constexpr TextView kIdentifier = "identifier";
inline constexpr TextView kLifetime = "lifetime";
inline constexpr TextView kInteger = "integer";
// The end of the enclosing group: shown as its closing delimiter, left out
// at the top level and in an invisible group.
inline constexpr TextView kGroupEnd = "`)`";

// A keyword or punctuation: "`fn`", "`::`".
inline Text quoted(TextView text) { return "`" + Text(text) + "`"; }
inline Text expected(TextView what) { return "expected " + Text(what); }
inline Text found_keyword(TextView word) { return Text(kExpectedIdentifier) + ", found keyword " + quoted(word); }
// Past kMaxNesting: nested groups, and recursive rules.
inline Text nests_groups() { return "this item nests groups more than " + decimal(kMaxNesting) + " levels deep"; }
inline Text nests_syntax() { return "this item nests its syntax more than " + decimal(kMaxNesting) + " levels deep"; }

// "parentheses", "curly braces", "square brackets", "invisible group".
inline TextView group_name(host::Delimiter delimiter) {
  switch (delimiter) {
    case host::Delimiter::Parenthesis: return "parentheses";
    case host::Delimiter::Brace: return "curly braces";
    case host::Delimiter::Bracket: return "square brackets";
    case host::Delimiter::None: return "invisible group";
  }
  return "group";
}

// "`)`", "`}`", "`]`"; empty for an invisible group.
inline TextView closing(host::Delimiter delimiter) {
  switch (delimiter) {
    case host::Delimiter::Parenthesis: return "`)`";
    case host::Delimiter::Brace: return "`}`";
    case host::Delimiter::Bracket: return "`]`";
    case host::Delimiter::None: return "";
  }
  return "";
}

}  // namespace vornic::syntax::messages
