/*
 * Checks what `lex` produces for well-formed source: the trees, their offsets, and its behaviour
 * on very deep or long input. Table tests go through `expect_accepted`, which compares the
 * rendered text of the trees with the expected string. That text leaves out offsets, so the
 * LexOffsets tests inspect tree fields directly. The depth tests pin both sides of
 * `kMaxGroupDepth`, and the scale test uses inputs of hundreds of thousands of characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "lex_test_render.hpp"
#include "syntax/lex/lexer.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic::syntax {
namespace {

using host::Delimiter;
using host::LitKind;
using lex_test::render;
using Kind = LexedTree::Kind;

// `trees` is written in the notation of `render`, so a change to that notation means changing
// these tables too.
struct Accepted {
  std::string source;
  std::string trees;
};

void expect_accepted(const Accepted& c) {
  const LexResult r = lex(c.source);
  // The streamed text is evaluated only when the assertion fails, which is exactly when `r.error`
  // is there to be read.
  ASSERT_TRUE(r.ok()) << "[" << c.source << "] error at " << r.error->offset << ": " << r.error->message;
  EXPECT_EQ(render(r.trees), c.trees) << "[" << c.source << "]";
}

TEST(LexAccepts, IdentifiersAndPaths) {
  // `::` comes out as two puncts, the first joint. Letters that can prefix a literal, such as `r`
  // or `br`, are ordinary identifiers when no quote or hash follows.
  const Accepted cases[] = {
      {"", ""},
      {"  \t\n ", ""},
      {"a::b", "a J':' P':' b"},
      {"::std::vec::Vec<u8>", "J':' P':' std J':' P':' vec J':' P':' Vec P'<' u8 P'>'"},
      {"_ _a a_1 __", "_ _a a_1 __"},
      {"r#type r#fn r#_x r#r", "r#type r#fn r#_x r#r"},
      {"r#foo\"x\"", "r#foo Str\"x\""},  // no prefix check after a raw identifier
      {"self Self crate super", "self Self crate super"},
      {"\u00e9t\u00e9 \u4e2d\u6587 a\u0301", "\u00e9t\u00e9 \u4e2d\u6587 a\u0301"},  // kept as written
      {"r b c br cr rb", "r b c br cr rb"},
      {"$crate::x", "P'$' crate J':' P':' x"},
  };
  for (const Accepted& c : cases) expect_accepted(c);
}

TEST(LexAccepts, PunctuationSpacing) {
  // A punct is joint when another punctuation character follows at once, so the last of a run is
  // `P`: `..=` gives J, J, P. A slash that opens a comment does not count, but the one in `+/-`
  // does.
  const Accepted cases[] = {
      {"x += 1;", "x J'+' P'=' Integer\"1\" P';'"},
      {"a->b=>c", "a J'-' P'>' b J'=' P'>' c"},
      {"..=", "J'.' J'.' P'='"},
      {"- =", "P'-' P'='"},
      {"+/*c*/-", "P'+' P'-'"},  // a comment separates
      {"+//c\n-", "P'+' P'-'"},
      {"+/-", "J'+' J'/' P'-'"},  // a lone slash is punctuation
      {"#[a]", "P'#' [a]"},
      {"#![a]", "J'#' P'!' [a]"},
      {"##", "J'#' P'#'"},
      {"&'a", "P'&' J''' a"},  // a quote is not joint-making
      {"!()", "P'!' ()"},
      {"=~@%^|?,;", "J'=' J'~' J'@' J'%' J'^' J'|' J'?' J',' P';'"},
      {"*-1", "J'*' P'-' Integer\"1\""},
  };
  for (const Accepted& c : cases) expect_accepted(c);
}

TEST(LexAccepts, LifetimesAndChars) {
  // A lifetime becomes two trees, a joint quote and an identifier. A closing quote right after one
  // character makes a char literal instead, so `'a'b` is the char `a` with suffix `b`, not a
  // lifetime.
  const Accepted cases[] = {
      {"'a", "J''' a"},
      {"'static '_ '\u00e9", "J''' static J''' _ J''' \u00e9"},
      {"'a: loop {}", "J''' a P':' loop {}"},
      {"'r#a 'r#fn", "J''' r#a J''' r#fn"},
      {"'x' '\\'' '\"' '\\n' '\\x7f' '\\u{1F980}' '\U0001F980'",
       "Char\"x\" Char\"\\'\" Char\"\"\" Char\"\\n\" Char\"\\x7f\" Char\"\\u{1F980}\" Char\"\U0001F980\""},
      {"'/' '\\\\'", "Char\"/\" Char\"\\\\\""},
      {"'a'b '1'u8", "Char\"a\"/b Char\"1\"/u8"},
      {"b'a' b'\\xff' b'\\''", "Byte\"a\" Byte\"\\xff\" Byte\"\\'\""},
  };
  for (const Accepted& c : cases) expect_accepted(c);
}

TEST(LexAccepts, Strings) {
  // Escapes stay as written, without being decoded. A raw string ends at the first quote followed
  // by enough hashes: in `r#"#"##` the content is `#`, one hash closes it, and the last is left
  // over as a punct.
  const Accepted cases[] = {
      {"\"a\\\"b\"", "Str\"a\\\"b\""},
      {"\"\\\\\" x", "Str\"\\\\\" x"},
      {"\"it's \u00e9 \\u{1F980} \\x41\"", "Str\"it's \u00e9 \\u{1F980} \\x41\""},
      {"\"line\\\n   next\"", "Str\"line\\\n   next\""},
      {"\"a\r\nb\" r\"c\r\nd\"", "Str\"a\nb\" StrRaw#0\"c\nd\""},  // CR LF reads as LF
      {"\"x\"suffix \"y\"_a", "Str\"x\"/suffix Str\"y\"/_a"},
      {"r\"a\\b\" r#\"a\"b\"# r##\"a\"#\"##", "StrRaw#0\"a\\b\" StrRaw#1\"a\"b\" StrRaw#2\"a\"#\""},
      {"r#\"#\"##", "StrRaw#1\"#\" P'#'"},
      {"b\"a\\x80\\0\" br\"\\\" br#\"\"\"#", "ByteStr\"a\\x80\\0\" ByteStrRaw#0\"\\\" ByteStrRaw#1\"\"\""},
      {"c\"\u00e9\\u{1F980}\\x80\" cr\"\\0\" cr#\"a\"#",
       "CStr\"\u00e9\\u{1F980}\\x80\" CStrRaw#0\"\\0\" CStrRaw#1\"a\""},
      {"\"/* not a comment */\"", "Str\"/* not a comment */\""},
      {"\"\"", "Str\"\""},
  };
  for (const Accepted& c : cases) expect_accepted(c);
}

TEST(LexAccepts, RawStringWithManyHashes) {
  const std::string hashes(255, '#');
  const LexResult r = lex("r" + hashes + "\"x\"" + hashes);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.trees.size(), 1u);
  // The hashes are only counted; `text` holds neither them nor the quotes.
  EXPECT_EQ(r.trees[0].hashes, 255);
  EXPECT_EQ(r.trees[0].text, "x");
}

TEST(LexAccepts, Numbers) {
  // A dot joins the number unless another dot or the start of an identifier follows: `1.;` holds a
  // float, while `1..2` and `1.e3` begin with an integer. In hex, `e` and `f` are digits, so
  // `0x1f32` has no suffix and `0xe+1` no exponent. `1f32` stays an Integer with a float suffix.
  // Underscores go with the digits before them: `1e3_f64` splits into `1e3_` and `f64`.
  const Accepted cases[] = {
      {"0 1 123 1_000 1_", "Integer\"0\" Integer\"1\" Integer\"123\" Integer\"1_000\" Integer\"1_\""},
      {"0x1F 0xffu8 0x1f32 0o17 0b1010_1010 0b_1",
       "Integer\"0x1F\" Integer\"0xff\"/u8 Integer\"0x1f32\" Integer\"0o17\" Integer\"0b1010_1010\" Integer\"0b_1\""},
      {"1u8 1i128 1f32 1usize", "Integer\"1\"/u8 Integer\"1\"/i128 Integer\"1\"/f32 Integer\"1\"/usize"},
      {"1.0 1.5e-3 1E+10 1e10 2. 0.5",
       "Float\"1.0\" Float\"1.5e-3\" Float\"1E+10\" Float\"1e10\" Float\"2.\" Float\"0.5\""},
      {"1.0f32 1e3_f64 1e_5", "Float\"1.0\"/f32 Float\"1e3_\"/f64 Float\"1e_5\""},
      {"1..2", "Integer\"1\" J'.' P'.' Integer\"2\""},
      {"1.foo", "Integer\"1\" P'.' foo"},
      {"1.e3", "Integer\"1\" P'.' e3"},
      {"1._x", "Integer\"1\" P'.' _x"},
      {"(1.)", "(Float\"1.\")"},
      {"tup.0.1", "tup P'.' Float\"0.1\""},
      {"1.0.0", "Float\"1.0\" P'.' Integer\"0\""},
      {"1.;", "Float\"1.\" P';'"},
      {"0xe+1", "Integer\"0xe\" P'+' Integer\"1\""},
      {"1'a'", "Integer\"1\" Char\"a\""},
  };
  for (const Accepted& c : cases) expect_accepted(c);
}

TEST(LexAccepts, CommentsAndWhiteSpace) {
  const Accepted cases[] = {
      {"a // b\nc", "a c"},
      {"a /* b /* nested */ still */ c", "a c"},
      {"/**/ /***/ /*** x */ //// y\n a", "a"},
      {"a/*\r*/b", "a b"},
      {"a\u0085b\u200ec\u200fd\u2028e\u2029f\vg\fh\ri", "a b c d e f g h i"},
      {"\ufeffa", "a"},  // byte order mark
      {"a // trailing", "a"},
      {"/* ** / * */x", "x"},
  };
  for (const Accepted& c : cases) expect_accepted(c);
}

TEST(LexAccepts, Groups) {
  const Accepted cases[] = {
      {"()[]{}", "() [] {}"},
      {"f(x, [1], {y})", "f (x P',' [Integer\"1\"] P',' {y})"},
      {"#[derive(Debug)]", "P'#' [derive (Debug)]"},
      {"((((a))))", "((((a))))"},
  };
  for (const Accepted& c : cases) expect_accepted(c);
}

// Offsets are half-open: `end` is one past the last character. For a group, `close_begin` is where
// the closing delimiter starts, so the parameter list spans 1 to 12 with its `)` at 11.
TEST(LexOffsets, TokensAndGroups) {
  //               0123456789012345678
  const LexResult r = lex("f(x: &'a u8) {}");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.trees.size(), 3u);
  const LexedTree& f = r.trees[0];
  EXPECT_EQ(f.kind, Kind::Ident);
  EXPECT_EQ(f.begin, 0u);
  EXPECT_EQ(f.end, 1u);

  const LexedTree& args = r.trees[1];
  EXPECT_EQ(args.kind, Kind::Group);
  EXPECT_EQ(args.delimiter, Delimiter::Parenthesis);
  EXPECT_EQ(args.begin, 1u);
  EXPECT_EQ(args.close_begin, 11u);
  EXPECT_EQ(args.end, 12u);
  // The six are `x`, `:`, `&`, the quote, `a` and `u8`. The assertion must be fatal because the
  // children are indexed below.
  ASSERT_EQ(args.children.size(), 6u);
  const LexedTree& quote = args.children[3];
  EXPECT_EQ(quote.kind, Kind::Punct);
  EXPECT_EQ(quote.ch, '\'');
  EXPECT_TRUE(quote.joint);
  EXPECT_EQ(quote.begin, 6u);
  EXPECT_EQ(quote.end, 7u);
  const LexedTree& lifetime = args.children[4];
  EXPECT_EQ(lifetime.text, "a");
  EXPECT_EQ(lifetime.begin, 7u);
  EXPECT_EQ(lifetime.end, 8u);

  const LexedTree& body = r.trees[2];
  EXPECT_EQ(body.delimiter, Delimiter::Brace);
  EXPECT_EQ(body.begin, 13u);
  EXPECT_EQ(body.close_begin, 14u);
  EXPECT_EQ(body.end, 15u);
  EXPECT_TRUE(body.children.empty());
}

// `begin` and `end` cover the token as written, while `text` leaves out prefix, hashes, quotes and
// suffix. `br#"a"#x` therefore spans 0 to 8 though its text is the single character `a`; a token's
// length cannot be taken from `text`.
TEST(LexOffsets, LiteralsCoverPrefixHashesAndSuffix) {
  //               0         1         2
  //               0123456789012345678901234567
  const LexResult r = lex("br#\"a\"#x 1.5f32 r#match 'r#b");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.trees.size(), 5u);
  const LexedTree& s = r.trees[0];
  EXPECT_EQ(s.lit_kind, LitKind::ByteStrRaw);
  EXPECT_EQ(s.hashes, 1);
  EXPECT_EQ(s.text, "a");
  EXPECT_EQ(s.suffix, std::optional<std::string>("x"));
  EXPECT_EQ(s.begin, 0u);
  EXPECT_EQ(s.end, 8u);
  const LexedTree& n = r.trees[1];
  EXPECT_EQ(n.lit_kind, LitKind::Float);
  EXPECT_EQ(n.text, "1.5");
  EXPECT_EQ(n.begin, 9u);
  EXPECT_EQ(n.end, 15u);
  const LexedTree& id = r.trees[2];
  EXPECT_TRUE(id.raw);
  EXPECT_EQ(id.text, "match");
  EXPECT_EQ(id.begin, 16u);
  EXPECT_EQ(id.end, 23u);
  EXPECT_EQ(r.trees[3].begin, 24u);
  const LexedTree& lt = r.trees[4];
  EXPECT_TRUE(lt.raw);
  // For a raw lifetime the `r#` belongs to the identifier, which starts at 25, right after the
  // quote at 24.
  EXPECT_EQ(lt.text, "b");
  EXPECT_EQ(lt.begin, 25u);
  EXPECT_EQ(lt.end, 28u);
}

TEST(LexDepth, DeepNestingIsCappedWithoutOverflow) {
  const std::size_t deep = 100000;
  const std::string text = std::string(deep, '(') + std::string(deep, ')');
  const LexResult r = lex(text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "too deeply nested");
  // The accepted openers fill offsets 0 to `kMaxGroupDepth - 1`, so the first one past the limit
  // sits at exactly `kMaxGroupDepth`.
  EXPECT_EQ(r.error->offset, kMaxGroupDepth);
  EXPECT_TRUE(r.trees.empty());
}

TEST(LexDepth, MaximumDepthIsAccepted) {
  const std::string text = std::string(kMaxGroupDepth, '[') + "x" + std::string(kMaxGroupDepth, ']');
  const LexResult r = lex(text);
  ASSERT_TRUE(r.ok()) << r.error->message;
  ASSERT_FALSE(r.trees.empty());
  const LexedTree* t = &r.trees[0];
  // Starts at 1 for the top tree and grows by one for each group entered, so the innermost `x`
  // counts as well: `[[x]]` would end at 3, hence the `+ 1` below.
  std::size_t depth = 1;
  while (t->kind == Kind::Group) {
    // Guards the index on the next line and shows that no level gained or lost a tree.
    ASSERT_EQ(t->children.size(), 1u);
    t = &t->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxGroupDepth + 1);
  EXPECT_EQ(t->text, "x");
}

TEST(LexScale, LongInputsStayLinear) {
  // Many near-miss closing quotes inside one raw string.
  std::string raw = "r###\"";
  for (int i = 0; i < 200000; ++i) raw += "\"##";
  // The first quote followed by three hashes, so the literal closes only here, after 600,000
  // characters of content.
  raw += "\"###";
  const LexResult r = lex(raw);
  ASSERT_TRUE(r.ok());
  ASSERT_FALSE(r.trees.empty());
  EXPECT_EQ(r.trees[0].hashes, 3);

  std::string many;
  for (int i = 0; i < 50000; ++i) many += "a::b(1, \"s\") ";
  const LexResult m = lex(many);
  ASSERT_TRUE(m.ok());
  // `a::b(1, "s")` is five top-level trees: `a`, two colons, `b` and the group, whose children are
  // not counted.
  EXPECT_EQ(m.trees.size(), 50000u * 5);
}

}  // namespace
}  // namespace vornic::syntax
