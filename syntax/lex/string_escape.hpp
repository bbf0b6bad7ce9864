// Printing and reading the bodies of Rust string and character literals.
#pragma once
#include <cstddef>

#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/tokens/token_kinds.hpp"

namespace vornic::syntax {

// The text between the quotes of a plain string literal whose value is
// `utf8`: quotes, backslashes and control characters are escaped, as are
// non-printable and Grapheme_Extend characters (as \u{hex}). Invalid UTF-8
// bytes come out as \u{fffd}, one per byte.
Text escape_string_contents(TextView utf8);

// The value of a string literal from its symbol (the text between the
// quotes, without prefix or hashes). Handles LitKind::Str (escapes resolved)
// and LitKind::StrRaw (text as is); nullopt for other kinds or a malformed
// body. A CR LF pair reads as LF, as it does in a source file.
Optional<Text> unescape_string_literal(host::LitKind kind, TextView symbol);

// What is wrong with a literal body; `offset` is relative to the body.
struct LiteralBodyError {
  std::size_t offset = 0;
  const char* message = "";
};

// Validates the body of a quoted literal of the given kind (Char, Byte, Str,
// ByteStr, CStr and their raw forms) the way the compiler does: escapes,
// ASCII-only byte literals, no NUL in C strings, no bare CR, exactly one
// character in Char and Byte. nullopt when the body is fine.
Optional<LiteralBodyError> check_literal_body(host::LitKind kind, TextView body);

}  // namespace vornic::syntax
