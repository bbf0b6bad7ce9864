/*
 * Builds string literal tokens by escaping a value into an interned symbol, and reads them back by
 * unescaping that symbol; invalid UTF-8 bytes in the value become U+FFFD escapes.
 */
#include "syntax/lex/string_literal.hpp"

#include "syntax/lex/string_escape.hpp"

namespace vornic::syntax {

host::Literal string_literal(TextView value, host::Span span) {
  host::Literal lit;
  lit.kind = host::LitKind::Str;
  lit.symbol = host::Symbol::intern(escape_string_contents(value));
  lit.span = span;
  return lit;
}

Optional<Text> string_literal_value(const host::Literal& literal) {
  if (literal.kind != host::LitKind::Str && literal.kind != host::LitKind::StrRaw) return {};
  return unescape_string_literal(literal.kind, literal.symbol.text());
}

}  // namespace vornic::syntax
