/*
 * Feeds malformed source to `lex` and checks that it is refused at an exact offset. Table rows
 * pair a source with the place to blame, and `expect_rejected` lexes one row and also checks that
 * no trees come back with the error. The offset shows which rule fired: an unclosed construct is
 * blamed on its start, a bad escape on its backslash.
 */
#include <gtest/gtest.h>

#include <string>

#include "syntax/lex/lexer.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic::syntax {
namespace {

struct Rejected {
  std::string source;
  std::size_t offset;  // where the error is reported
};

// A fatal assertion leaves only this function, so the caller's loop still reaches the next row. It
// also keeps `r.error` from being dereferenced when the source was accepted.
void expect_rejected(const Rejected& c) {
  const LexResult r = lex(c.source);
  ASSERT_FALSE(r.ok()) << "[" << c.source << "] was accepted";
  EXPECT_EQ(r.error->offset, c.offset) << "[" << c.source << "] " << r.error->message;
  EXPECT_FALSE(r.error->message.empty());
  EXPECT_TRUE(r.trees.empty());
}

TEST(LexRejects, UnknownCharacters) {
  const Rejected cases[] = {
      {"a `b`", 2},
      {"\\", 0},
      {"x \u00a4", 2},
      {"a \u2013 b", 2},  // en dash
      {"\U0001F980", 0},  // emoji
      {std::string("a\0", 2), 1},
      {"a\xff", 1},     // invalid UTF-8
      {"x\u00a0y", 1},  // no-break space is not white space here
      {"\u037e", 0},    // Greek question mark
  };
  for (const Rejected& c : cases) expect_rejected(c);
}

TEST(LexRejects, Delimiters) {
  // A wrong closer is blamed on itself, an unclosed opener on the opener: in `((a)` the inner pair
  // matches, which leaves the one at 0.
  const Rejected cases[] = {
      {"(", 0}, {"a)", 1}, {"(]", 1}, {"{[}]", 2}, {"((a)", 0}, {"}", 0},
  };
  for (const Rejected& c : cases) expect_rejected(c);
}

TEST(LexRejects, Unterminated) {
  const Rejected cases[] = {
      {"x \"abc", 2}, {"\"a\\\"", 0}, {"r#\"a\"", 0},  {"r##\"a\"#", 0}, {"b\"a", 0}, {"'\\n", 0}, {"' ", 0},
      {"'/x'", 0},    {"/* a", 0},    {"/* /* */", 0}, {"b'a", 0},       {"'", 0},    {"c\"a", 0}, {"br#\"a", 0},
  };
  for (const Rejected& c : cases) expect_rejected(c);
}

TEST(LexRejects, LiteralContents) {
  // In `"ab\x80"` the backslash is at 3. That escape is refused in plain strings and chars, yet
  // accepted in byte and C strings.
  const Rejected cases[] = {
      {"\"\\q\"", 1},
      {"\"ab\\x80\"", 3},
      {"\"\\u{D800}\"", 1},
      {"\"\\u{110000}\"", 1},
      {"\"\\u{}\"", 1},
      {"\"\\u{_1}\"", 1},
      {"\"\\u{1234567}\"", 1},
      {"\"a\rb\"", 2},
      {"r\"a\rb\"", 3},
      {"c\"a\\0\"", 3},
      {"c\"\\u{0}\"", 2},
      {std::string("cr\"\0\"", 5), 3},
      {"b\"\u00e9\"", 2},
      {"br\"\u00e9\"", 3},
      {"b\"\\u{41}\"", 2},
      {"b'\u00e9'", 2},
      {"'ab'", 2},
      {"''", 1},
      {"'''", 1},
      {"'\\x80'", 1},
      {"'\n'", 1},
      {"'\t'", 1},
      {"'\\u{D800}'", 1},
      {"\"a\"_", 3},
      {"'a'_", 3},
      {"'static'", 2},
  };
  for (const Rejected& c : cases) expect_rejected(c);
}

TEST(LexRejects, Numbers) {
  // A digit outside the base is blamed on itself (`0b12` at 3), missing digits on the literal's
  // start. An underscore is no digit, so `0x_` fails like `0x`.
  const Rejected cases[] = {
      {"0b12", 3}, {"0o8", 2},  {"0x", 0},    {"0b", 0},    {"0x_", 0},   {"0o", 0},    {"1e", 0},
      {"1e+", 0},  {"1.0e", 0}, {"x 1E_", 2}, {"0x1.5", 0}, {"0b1e5", 0}, {"0o7.0", 0}, {"0b1.", 0},
  };
  for (const Rejected& c : cases) expect_rejected(c);
}

TEST(LexRejects, ReservedPrefixes) {
  const Rejected cases[] = {
      {"foo\"x\"", 0},  {"foo#bar", 0}, {"k'x'", 0},          {"rb\"x\"", 0}, {"c'x'", 0},
      {"bc\"x\"", 0},   {"foo##", 0},   {"x \u00e9\"s\"", 2}, {"#\"x\"", 0},  {"##\"x\"##", 0},
      {"a #\"x\"#", 2}, {"r##abc", 3},  {"r#1", 2},           {"br#x", 3},    {"_'a'", 0},
  };
  for (const Rejected& c : cases) expect_rejected(c);
  // One more than the 255 hashes that LexAccepts.RawStringWithManyHashes takes.
  const std::string hashes(256, '#');
  expect_rejected({"r" + hashes + "\"x\"" + hashes, 0});
}

TEST(LexRejects, RawIdentifiersAndLifetimes) {
  const Rejected cases[] = {
      {"r#_", 0},     {"r#crate", 0}, {"r#self", 0}, {"r#super", 0}, {"x r#Self", 2}, {"'r#_", 0},
      {"'r#self", 0}, {"'r#a'", 2},   {"'1", 1},     {"'1a", 1},     {"'a#", 0},
  };
  for (const Rejected& c : cases) expect_rejected(c);
}

TEST(LexRejects, DocComments) {
  const Rejected cases[] = {
      {"/** a\rb */", 5},
      {"/// a\rb", 5},
      {"//! \r", 4},
      {"/*! \r*/", 4},
  };
  for (const Rejected& c : cases) expect_rejected(c);
  expect_rejected({"/// \"" + std::string(255, '#'), 0});  // would need 256 hashes
}

}  // namespace
}  // namespace vornic::syntax
