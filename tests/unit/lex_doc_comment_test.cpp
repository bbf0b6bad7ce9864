/*
 * Checks that the lexer rewrites doc comments as the tokens of a `doc` attribute, with the comment
 * text held in a raw string literal. One test renders the resulting trees to text and compares
 * them with a table, while the other walks the trees of a single input to check offsets and flags
 * that its table does not spell out.
 */
#include <gtest/gtest.h>

#include <string>

#include "lex_test_render.hpp"
#include "syntax/lex/lexer.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic::syntax {
namespace {

using lex_test::render;
using Kind = LexedTree::Kind;

TEST(LexDocComments, Desugaring) {
  struct Case {
    std::string source;
    std::string trees;
  };
  // The number after `StrRaw#` is the fewest hashes that keep the text from closing the literal
  // early: one more than the longest run of `#` right after a quote, or zero without a quote. So
  // `a # b` needs 0, `"hi"` needs 1, `"#x` needs 2 and `#"## a"#` needs 3.
  const Case cases[] = {
      {"/// x", "P'#' [doc P'=' StrRaw#0\" x\"]"},
      {"///x\ny", "P'#' [doc P'=' StrRaw#0\"x\"] y"},
      {"///", "P'#' [doc P'=' StrRaw#0\"\"]"},
      {"/// x\r\n", "P'#' [doc P'=' StrRaw#0\" x\"]"},  // CR of a CR LF line end is not text
      {"//! x", "P'#' P'!' [doc P'=' StrRaw#0\" x\"]"},
      {"/** x */", "P'#' [doc P'=' StrRaw#0\" x \"]"},
      {"/*! x */", "P'#' P'!' [doc P'=' StrRaw#0\" x \"]"},
      {"/*!*/", "P'#' P'!' [doc P'=' StrRaw#0\"\"]"},
      {"/**\n * a\n */", "P'#' [doc P'=' StrRaw#0\"\n * a\n \"]"},
      {"/**a\r\nb*/", "P'#' [doc P'=' StrRaw#0\"a\nb\"]"},
      {"/** a /* b */ c */", "P'#' [doc P'=' StrRaw#0\" a /* b */ c \"]"},
      {"/// a # b", "P'#' [doc P'=' StrRaw#0\" a # b\"]"},
      {"/// say \"hi\"", "P'#' [doc P'=' StrRaw#1\" say \"hi\"\"]"},
      {"/// \"#x", "P'#' [doc P'=' StrRaw#2\" \"#x\"]"},
      {"/// #\"## a\"#", "P'#' [doc P'=' StrRaw#3\" #\"## a\"#\"]"},
      {"a /// d\nb", "a P'#' [doc P'=' StrRaw#0\" d\"] b"},
      {"+/// d", "P'+' P'#' [doc P'=' StrRaw#0\" d\"]"},
      {"{/// d\n}", "{P'#' [doc P'=' StrRaw#0\" d\"]}"},
      {"//// no\n/**/ /*** no */ // no", ""},
  };
  for (const Case& c : cases) {
    const LexResult r = lex(c.source);
    ASSERT_TRUE(r.ok()) << "[" << c.source << "] " << r.error->message;
    EXPECT_EQ(render(r.trees), c.trees) << "[" << c.source << "]";
  }
}

TEST(LexDocComments, AllTokensSpanTheComment) {
  //                       0123456789
  const LexResult r = lex("x //! hi\ny");
  ASSERT_TRUE(r.ok());
  // The five are `x`, `#`, `!`, the bracket group and `y`.
  ASSERT_EQ(r.trees.size(), 5u);
  EXPECT_EQ(r.trees[0].end, 1u);
  EXPECT_EQ(r.trees[4].begin, 9u);
  const LexedTree& group = r.trees[3];
  ASSERT_EQ(group.kind, Kind::Group);
  EXPECT_EQ(group.delimiter, host::Delimiter::Bracket);
  // The source has no real brackets, so the closing one is placed at the comment's start.
  EXPECT_EQ(group.close_begin, group.begin);
  ASSERT_EQ(group.children.size(), 3u);
  const LexedTree* spanned[] = {&r.trees[1],        &r.trees[2],        &group,
                                &group.children[0], &group.children[1], &group.children[2]};
  for (const LexedTree* t : spanned) {
    // The comment `//! hi` covers offsets 2 to 8, end exclusive; the newline sits at 8 and `y` at
    // 9.
    EXPECT_EQ(t->begin, 2u);
    EXPECT_EQ(t->end, 8u);
    EXPECT_FALSE(t->joint);
  }
  EXPECT_EQ(group.children[2].lit_kind, host::LitKind::StrRaw);
  EXPECT_EQ(group.children[2].suffix, std::nullopt);
}

}  // namespace
}  // namespace vornic::syntax
