/*
 * Tests for the text rules of string-like literals, working on the body between the quotes.
 * Escaping turns arbitrary bytes into a body, unescaping turns a body of a given kind back into
 * its value or into nothing, and a separate check only reports whether a body is acceptable for
 * its kind. The round trip ties the first two together, while the tables pin down exact spellings
 * and refusals. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "syntax/lex/string_escape.hpp"
#include "syntax/lex/utf8.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic::syntax {
namespace {

using host::LitKind;

TEST(EscapeStringContents, Table) {
  struct Case {
    std::string value;
    std::string escaped;
  };
  // The explicit length 3 keeps the NUL and what follows it, where a plain C string would end at
  // "a". The "a\xff" literal is split before "b" because a hex escape would otherwise take the b
  // as another digit.
  const Case cases[] = {
      {"plain text ~!", "plain text ~!"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\\b", "a\\\\b"},
      {"it's", "it's"},
      {std::string("a\0b", 3), "a\\0b"},
      {"\t\n\r", "\\t\\n\\r"},
      {"\x07\x1b\x7f", "\\u{7}\\u{1b}\\u{7f}"},
      {"\u00e9", "\u00e9"},      // printable, kept
      {"\u00a0", "\\u{a0}"},     // no-break space
      {"e\u0301", "e\\u{301}"},  // combining acute: Grapheme_Extend
      {"\u0085\u00ad", "\\u{85}\\u{ad}"},
      {"\u200b\u2028\u3000\ufeff", "\\u{200b}\\u{2028}\\u{3000}\\u{feff}"},
      {"\U0001F980\u4e2d", "\U0001F980\u4e2d"},
      {"\U000E0001", "\\u{e0001}"},  // format character outside the BMP
      {"a\xff"
       "b",
       "a\\u{fffd}b"},                                  // invalid byte
      {"\xe2\x82", "\\u{fffd}\\u{fffd}"},               // truncated sequence, one escape per byte
      {"\xed\xa0\x80", "\\u{fffd}\\u{fffd}\\u{fffd}"},  // encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(escape_string_contents(c.value), c.escaped) << c.escaped;
}

TEST(EscapeStringContents, RoundTripsEveryScalarValue) {
  // Blocks of 256 code points, each followed by a plain character so that
  // a combining mark never ends up next to an escape.
  Text value;
  for (char32_t block = 0; block <= 0x10FFFF; block += 256) {
    // Surrogates are not scalar values. D800 to DFFF is exactly eight blocks of 256, so testing
    // the block's start skips no valid character.
    if (block >= 0xD800 && block < 0xE000) continue;
    value.clear();
    for (char32_t c = block; c < block + 256; ++c) {
      utf8::append(value, c);
      value += 'x';
    }
    const Optional<Text> back = unescape_string_literal(LitKind::Str, escape_string_contents(value));
    // Stops the test before the next line dereferences an empty result.
    ASSERT_TRUE(back.has_value()) << std::hex << static_cast<std::uint32_t>(block);
    ASSERT_TRUE(*back == value) << std::hex << static_cast<std::uint32_t>(block);
  }
}

TEST(UnescapeStringLiteral, Str) {
  struct Case {
    std::string symbol;
    std::string value;
  };
  // The value with length 7 is \n, \r, \t, backslash, NUL and the two quotes, one byte each.
  // Underscores between or after the digits are ignored, so 1_F9_8_0_ reads as 1F980.
  const Case cases[] = {
      {"\\x3a\\x3aa::B", "::a::B"},
      {"my\\x5frt::Rt", "my_rt::Rt"},
      {"\\n\\r\\t\\\\\\0\\'\\\"", std::string("\n\r\t\\\0'\"", 7)},
      {"\\x7F\\x41",
       "\x7f"
       "A"},
      {"\\u{e9}\\u{1F980}\\u{1_F9_8_0_}", "\u00e9\U0001F980\U0001F980"},
      {"\\u{10FFFF}\\u{000041}",
       "\U0010FFFF"
       "A"},
      {"a\\\n   \t\r\n  b", "ab"},  // continuation skips all following white space
      {"a\\\r\n  b", "ab"},         // continuation after CR LF
      {"a\r\nb", "a\nb"},           // CR LF reads as LF
      {"'\"", "'\""},
      {"\u00e9 \U0001F980", "\u00e9 \U0001F980"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // An empty symbol must give a present but empty string, which the comparison tells apart from
    // a refusal.
    EXPECT_EQ(unescape_string_literal(LitKind::Str, c.symbol), std::optional<std::string>(c.value)) << c.symbol;
  }
}

TEST(UnescapeStringLiteral, StrRejects) {
  const char* const bad[] = {
      "\\q",   "\\x80",   "\\xff",        "\\x4",           "\\x4g",   "\\u{D800}", "\\u{DFFF}", "\\u{110000}",
      "\\u{}", "\\u{_1}", "\\u{1234567}", "\\u{0_000_001}", "\\u1234", "\\u{12",    "\\u{12x}",  "a\rb",
      "a\r",   "\\",      "\\ ",          "\\U{41}",        "\\a",
  };
  for (const char* s : bad) EXPECT_EQ(unescape_string_literal(LitKind::Str, s), std::nullopt) << s;
}

// Raw bodies keep backslashes and quotes as they are, but line endings follow the same rule as in
// Str.
TEST(UnescapeStringLiteral, StrRaw) {
  EXPECT_EQ(unescape_string_literal(LitKind::StrRaw, "a\\n\\q\"#b"), std::optional<std::string>("a\\n\\q\"#b"));
  EXPECT_EQ(unescape_string_literal(LitKind::StrRaw, "a\r\nb"), std::optional<std::string>("a\nb"));
  EXPECT_EQ(unescape_string_literal(LitKind::StrRaw, "a\rb"), std::nullopt);
}

TEST(UnescapeStringLiteral, OtherKindsAreRefused) {
  // The body has no escapes and reads fine as a Str, so the refusal comes from the kind alone.
  for (LitKind k : {LitKind::Byte, LitKind::Char, LitKind::Integer, LitKind::Float, LitKind::ByteStr,
                    LitKind::ByteStrRaw, LitKind::CStr, LitKind::CStrRaw, LitKind::Err}) {
    EXPECT_EQ(unescape_string_literal(k, "abc"), std::nullopt) << static_cast<int>(k);
  }
}

TEST(CheckLiteralBody, KindRules) {
  struct Case {
    LitKind kind;
    std::string body;
    bool ok;
  };
  // A CStr body may not hold a NUL in any spelling, yet in CStrRaw \0 is just a backslash and a
  // zero and passes.
  const Case cases[] = {
      {LitKind::Char, "a", true},
      {LitKind::Char, "\\u{1F980}", true},
      {LitKind::Char, "\U0001F980", true},
      {LitKind::Char, "\\'", true},
      {LitKind::Char, "\"", true},
      {LitKind::Char, "", false},
      {LitKind::Char, "ab", false},
      {LitKind::Char, "'", false},
      {LitKind::Char, "\n", false},
      {LitKind::Char, "\t", false},
      {LitKind::Char, "\\x80", false},
      {LitKind::Char, "\\\n", false},
      {LitKind::Byte, "\\xff", true},
      {LitKind::Byte, "a", true},
      {LitKind::Byte, "\u00e9", false},
      {LitKind::Byte, "\\u{41}", false},
      {LitKind::ByteStr, "a\\x80\\0", true},
      {LitKind::ByteStr, "\u00e9", false},
      {LitKind::ByteStr, "\\u{41}", false},
      {LitKind::ByteStrRaw, "\\u{41}", true},
      {LitKind::ByteStrRaw, "\u00e9", false},
      {LitKind::CStr, "\u00e9\\u{1F980}\\x80", true},
      {LitKind::CStr, "\\0", false},
      {LitKind::CStr, "\\x00", false},
      {LitKind::CStr, "\\u{0}", false},
      {LitKind::CStr, std::string("a\0", 2), false},
      {LitKind::CStrRaw, "\\0", true},
      {LitKind::CStrRaw, std::string("a\0", 2), false},
      {LitKind::Str, std::string("a\0", 2), true},
      {LitKind::Integer, "1", false},
  };
  for (const Case& c : cases) {
    // The check returns a value only when it refuses the body, hence the negation.
    EXPECT_EQ(!check_literal_body(c.kind, c.body).has_value(), c.ok)
        << static_cast<int>(c.kind) << " [" << c.body << "]";
  }
}

}  // namespace
}  // namespace vornic::syntax
