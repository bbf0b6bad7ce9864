/*
 * Converts between string values and the text written between a literal's quotes, and validates
 * that text. Printing decodes the value one character at a time and picks a short escape, a hex
 * escape or the original bytes. Reading and checking both turn the literal kind into a set of
 * rules and run the same walker over the body, so they can't disagree about what is well formed;
 * they differ only in whether an output buffer is passed. The walker stops at the first error and
 * reports its offset.
 */
#include "syntax/lex/string_escape.hpp"

#include <cstdint>

#include "syntax/lex/unicode.hpp"
#include "syntax/lex/utf8.hpp"

namespace vornic::syntax {
namespace {

using host::LitKind;

constexpr char kHexDigits[] = "0123456789abcdef";

// Digits are produced lowest first, so they are buffered and written back in reverse: 0x301 is
// stored as 1, 0, 3 and printed as 301. A 32-bit value has at most eight hex digits, which is what
// the buffer holds, and the do-while gives zero its single digit.
void append_unicode_escape(Text& out, char32_t c) {
  out += "\\u{";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHexDigits[c & 0xF];
    c >>= 4;
  } while (c != 0);
  while (n > 0) out.push_back(buf[--n]);
  out.push_back('}');
}

// Returns -1 for a non-hex character, so callers must test the sign before using the result in
// arithmetic.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// How a literal kind treats its body.
struct BodyRules {
  bool raw = false;     // no escapes at all
  bool bytes = false;   // ASCII only, \x up to FF, no \u
  bool c_str = false;   // \x up to FF, no NUL in any form
  bool single = false;  // exactly one character; tab, LF and ' must be escaped
};

// An empty result means the kind has no quoted body. Callers must rule that out before
// dereferencing.
Optional<BodyRules> rules_for(LitKind kind) {
  switch (kind) {
    case LitKind::Char: return BodyRules{.single = true};
    case LitKind::Byte: return BodyRules{.bytes = true, .single = true};
    case LitKind::Str: return BodyRules{};
    case LitKind::StrRaw: return BodyRules{.raw = true};
    case LitKind::ByteStr: return BodyRules{.bytes = true};
    case LitKind::ByteStrRaw: return BodyRules{.raw = true, .bytes = true};
    case LitKind::CStr: return BodyRules{.c_str = true};
    case LitKind::CStrRaw: return BodyRules{.raw = true, .c_str = true};
    default: return {};
  }
}

constexpr bool is_skipped_after_continuation(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks a literal body, appending each character or byte of the value to
// `value_out` unless it is null (a check only). One pass, no recursion.
Optional<LiteralBodyError> walk_body(const BodyRules& rules, TextView body, Text* value_out) {
  const std::size_t n = body.size();
  std::size_t i = 0;
  // Counts characters produced, not source bytes, so an escape such as \x41 is one unit.
  std::size_t units = 0;
  const auto fail = [](std::size_t at, const char* msg) {
    return Optional<LiteralBodyError>(LiteralBodyError{at, msg});
  };
  while (i < n) {
    // Kept because i has already moved past the character or escape when the later checks report
    // an error.
    const std::size_t start = i;
    char32_t value = 0;
    if (body[i] == '\\' && !rules.raw) {
      if (i + 1 >= n) return fail(i, "unterminated escape");
      const char e = body[i + 1];
      switch (e) {
        case 'n': value = '\n', i += 2; break;
        case 'r': value = '\r', i += 2; break;
        case 't': value = '\t', i += 2; break;
        case '\\': value = '\\', i += 2; break;
        case '0': value = 0, i += 2; break;
        case '\'': value = '\'', i += 2; break;
        case '"': value = '"', i += 2; break;
        case 'x': {
          if (i + 3 >= n) return fail(i, "numeric character escape is too short");
          const int hi = hex_value(body[i + 2]);
          const int lo = hex_value(body[i + 3]);
          if (hi < 0 || lo < 0) return fail(i, "invalid character in numeric character escape");
          value = static_cast<char32_t>(hi * 16 + lo);
          // \x7F gives 7 * 16 + 15 = 127 and passes everywhere; \x80 gives 128 and needs a byte or
          // C string kind.
          if (value > 0x7F && !rules.bytes && !rules.c_str) return fail(i, "out of range hex escape");
          i += 4;
          break;
        }
        case 'u': {
          if (rules.bytes) return fail(i, "unicode escape in byte string");
          std::size_t j = i + 2;
          if (j >= n || body[j] != '{') return fail(i, "incorrect unicode escape sequence");
          ++j;
          if (j >= n) return fail(i, "unterminated unicode escape");
          if (body[j] == '}') return fail(i, "empty unicode escape");
          if (body[j] == '_') return fail(i, "invalid start of unicode escape");
          std::uint32_t acc = 0;
          int digits = 0;
          for (;; ++j) {
            if (j >= n) return fail(i, "unterminated unicode escape");
            const char d = body[j];
            if (d == '}') break;
            if (d == '_') continue;
            const int v = hex_value(d);
            if (v < 0) return fail(i, "invalid character in unicode escape");
            // Stopping at six digits also keeps acc at or below 0xFFFFFF, so the accumulation
            // can't overflow before the range checks.
            if (++digits > 6) return fail(i, "overlong unicode escape");
            acc = acc * 16 + static_cast<std::uint32_t>(v);
          }
          value = static_cast<char32_t>(acc);
          if (value >= 0xD800 && value <= 0xDFFF) return fail(i, "unicode escape must not be a surrogate");
          if (value > 0x10FFFF) return fail(i, "invalid unicode character escape");
          i = j + 1;
          break;
        }
        case '\n':
        case '\r':
          // Line continuation; CR counts only as part of CR LF.
          if (e == '\r' && (i + 2 >= n || body[i + 2] != '\n')) return fail(i + 1, "bare CR not allowed in string");
          if (rules.single) return fail(i, "unknown character escape");
          // Steps over the backslash only; the loop then consumes the line end along with the
          // whitespace after it.
          i += 1;
          while (i < n && is_skipped_after_continuation(body[i])) ++i;
          // Skips the append and the unit count, since a continuation contributes nothing to the
          // value.
          continue;
        default: return fail(i, "unknown character escape");
      }
      if (rules.c_str && value == 0) return fail(start, "null character in C string");
    } else {
      // Raw bodies come through here for every character, backslashes included.
      const utf8::Decoded d = utf8::decode(body, i);
      if (!d.ok) return fail(i, "invalid UTF-8");
      value = d.cp;
      i += d.len;
      if (value == '\r') {
        // CR LF reads as LF, as the compiler normalizes line ends first.
        if (i < n && body[i] == '\n' && !rules.single) {
          value = '\n';
          ++i;
        } else {
          return fail(start, "bare CR not allowed in string");
        }
      }
      // Concerns characters written directly; the escaped forms took the other branch and are
      // accepted.
      if (rules.single && (value == '\n' || value == '\t' || value == '\''))
        return fail(start, "character must be escaped");
      if (rules.bytes && value >= 0x80) return fail(start, "non-ASCII character in byte literal");
      if (rules.c_str && value == 0) return fail(start, "null character in C string");
    }
    if (value_out != nullptr) utf8::append(*value_out, value);
    ++units;
    if (rules.single && units > 1) return fail(start, "character literal may only contain one codepoint");
  }
  if (rules.single && units == 0) return fail(0, "empty character literal");
  return {};
}

}  // namespace

// Reserves for the case where nothing needs escaping; each escape makes the output longer than its
// source.
Text escape_string_contents(TextView utf8) {
  Text out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const utf8::Decoded d = utf8::decode(utf8, i);
    if (!d.ok) {
      out += "\\u{fffd}";
      ++i;
      continue;
    }
    const char32_t c = d.cp;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x80) {
          if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
          } else {
            append_unicode_escape(out, c);
          }
        } else if (is_grapheme_extend(c) || !is_printable(c)) {
          append_unicode_escape(out, c);
        } else {
          out.append(utf8.substr(i, d.len));
        }
    }
    i += d.len;
  }
  return out;
}

// The kind test guarantees that rules_for has a value to dereference. On an error the partly
// filled text is dropped, so callers never see a truncated value.
Optional<Text> unescape_string_literal(LitKind kind, TextView symbol) {
  if (kind != LitKind::Str && kind != LitKind::StrRaw) return {};
  Text out;
  out.reserve(symbol.size());
  const auto err = walk_body(*rules_for(kind), symbol, &out);
  if (err) return {};
  return out;
}

Optional<LiteralBodyError> check_literal_body(LitKind kind, TextView body) {
  const auto rules = rules_for(kind);
  if (!rules) return LiteralBodyError{0, "not a quoted literal"};
  return walk_body(*rules, body, nullptr);
}

}  // namespace vornic::syntax
