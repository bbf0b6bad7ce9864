// Function parameters, and invisible groups read as one node each.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/host/test_host.hpp"
#include "tests/unit/grammar_probe.hpp"

namespace vornic::syntax::grammar_probe {
namespace {

using testhost::FlatToken;
using testhost::TestHost;

// A receiver is recognised by more than its first token: `self::X: u8` is an ordinary parameter
// whose pattern is a path. Attributes are part of the text of the parameter they precede,
// receivers and variadics included.
TEST(GrammarParams, ReadsSelfFormsPatternsAndVariadics) {
  // There is no field for leftover text, as each source is a single parenthesised group and the
  // items describe what is inside it.
  struct Case {
    std::string source;
    std::vector<std::string> items;
  };
  // A trailing comma is recorded after a parameter, as in `(&mut self,)`, but the one after a
  // variadic is accepted without an item of its own.
  const Case cases[] = {
      {"()", {}},
      {"(self, x: u8)", {"param self", "comma", "param x: u8"}},
      {"(mut self)", {"param mut self"}},
      {"(&self)", {"param &self"}},
      {"(&mut self,)", {"param &mut self", "comma"}},
      {"(&'a self)", {"param &'a self"}},
      {"(&'a mut self)", {"param &'a mut self"}},
      {"(self: Box<Self>)", {"param self: Box<Self>"}},
      {"(mut self: Pin<&mut Self>)", {"param mut self: Pin<&mut Self>"}},
      {"(#[attr] &self)", {"param #[attr] &self"}},
      {"(#[attr] x: u8, #[a] #[b] (a, b): (u8, u8))",
       {"param #[attr] x: u8", "comma", "param #[a] #[b] (a, b): (u8, u8)"}},
      {"(x: u8, ...)", {"param x: u8", "comma", "variadic ..."}},
      {"(x: u8, args: ...)", {"param x: u8", "comma", "variadic args: ..."}},
      {"(x: u8, #[attr] args: ...,)", {"param x: u8", "comma", "variadic #[attr] args: ..."}},
      {"(...)", {"variadic ..."}},
      {"(S { a, b }: S, [x, y]: [u8; 2], _: u16, ref r: u8, mut m: u8)",
       {"param S { a, b }: S", "comma", "param [x, y]: [u8; 2]", "comma", "param _: u16", "comma", "param ref r: u8",
        "comma", "param mut m: u8"}},
      {"(f: impl Fn() -> u8 + Send, g: &dyn Fn(&str) -> String)",
       {"param f: impl Fn() -> u8 + Send", "comma", "param g: &dyn Fn(&str) -> String"}},
      {"(self::X: u8)", {"param self::X: u8"}},
      {"(&(a, b): &(u8, u8), &mut c: &mut u8)", {"param &(a, b): &(u8, u8)", "comma", "param &mut c: &mut u8"}},
      {"(1..=5: u8)", {"param 1..=5: u8"}},
      {"(x: Vec<Vec<u8>>, y: <T as Tr>::X)", {"param x: Vec<Vec<u8>>", "comma", "param y: <T as Tr>::X"}},
  };
  for (const Case& c : cases) {
    Outcome o = run("params", c.source);
    ASSERT_FALSE(o.error) << c.source << ": " << o.error->message;
    EXPECT_EQ(o.items, c.items) << c.source;
  }
  // A variadic must come last, so `(..., x: u8)` asks for `)` once the comma is read. `(&self:
  // Self)` fails at the colon because only a receiver without `&` can be given a type. After a
  // comma comes either another parameter or the end, which makes the second comma in `(x: u8,,)` a
  // missing pattern.
  const Refused refused[] = {
      {"(x u8)", "expected `:`", "u8)"},
      {"(x)", "expected `:`", ")"},
      {"(u(a)::d)", "expected `:`", "::d)"},
      {"(x: u8 y: u16)", "expected `,`", "y: u16)"},
      {"(x: u8 = 1)", "expected `,`", "= 1)"},
      {"(..., x: u8)", "expected `)`", "x: u8)"},
      {"(... x)", "expected `,`", "x)"},
      {"(x:)", "unexpected end of input, expected type", ")"},
      {"(&self: Self)", "expected `,`", ": Self)"},
      {"(x: u8,,)", "expected pattern", ",)"},
      {"(#[a] #b x: u8)", "expected square brackets", "b x: u8)"},
      {"(x: (u8 u16))", "unexpected token, expected `)`", "u16))"},
  };
  for (const Refused& c : refused) expect_refused("params", c);
}

// ---- Invisible groups -------------------------------------------------------

// An item made of source pieces, some wrapped in invisible groups (as
// `macro_rules!` fragments arrive). `{` and `}` in a piece list mark the
// invisible group's bounds.
std::uint32_t build(TestHost& host, const std::vector<std::string>& pieces) {
  // Starts from an empty stream and appends one part at a time, so the pieces end up side by side
  // in the order given.
  std::uint32_t acc = host.empty_stream();
  // A marker uses up three entries. For `&`, `{`, `Vec<u8>`, `}` the marker is at index 1 and its
  // content at 2; adding 2 and then the loop's own step moves on to 4. A `{` must therefore be
  // followed by exactly one content piece and a `}`, and groups cannot be nested this way.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::uint32_t part = 0;
    if (pieces[i] == "{") {
      part = host.group_none(host.stream_from_source(pieces[i + 1]));
      i += 2;  // the content and the closing marker
    } else {
      // Each piece is turned into tokens separately. `Vec<` works because angle brackets are plain
      // punctuation and need no partner in the same piece.
      part = host.stream_from_source(pieces[i]);
    }
    acc = host.concat(acc, part);
  }
  return acc;
}

TEST(GrammarInvisibleGroups, AreOneNodeEach) {
  struct Case {
    std::string rule;
    std::vector<std::string> pieces;
    std::size_t rest_trees;  // top-level trees left after the rule
  };
  // The group must act as one operand whatever it holds: in `{1 + 2} * 3` the product applies to
  // the whole sum. It must also be accepted at the head of a longer form, such as a path continued
  // by `::Assoc`, a call or a range.
  const Case cases[] = {
      {"type", {"&", "{", "Vec<u8>", "}"}, 0},
      {"type", {"Vec<", "{", "u8", "}", ">"}, 0},
      {"type", {"{", "T", "}", "::Assoc"}, 0},
      {"type", {"Box<", "{", "dyn A", "}", " + Send>"}, 0},
      {"type", {"{", "u8", "}", ", x"}, 2},
      {"pattern", {"{", "Some(x)", "}"}, 0},
      {"pattern", {"{", "1", "}", "..=", "{", "5", "}"}, 0},
      {"pattern", {"{", "a::B", "}", "(x)"}, 0},
      {"pattern", {"{", "x", "}", ": u8"}, 2},
      {"expr", {"{", "1 + 2", "}", " * 3"}, 0},
      {"expr", {"{", "a", "}", ".b()"}, 0},
      {"expr", {"{", "f", "}", "(1)"}, 0},
      {"expr", {"{", "a", "}", " as ", "{", "u8", "}"}, 0},
      {"bounds", {"{", "Clone", "}", " + Send"}, 0},
      {"angle", {"<", "{", "T", "}", ", ", "{", "3", "}", ">"}, 0},
  };
  for (const Case& c : cases) {
    TestHost host;
    std::uint32_t args = host.stream_from_source(c.rule, TestHost::kArgumentsFile);
    std::uint32_t item = build(host, c.pieces);
    // The probe is called directly since the item is built from stream handles and has no single
    // source text to expand.
    testhost::Reply r = host.call(kProbe, args, item);
    ASSERT_TRUE(r.ok && r.stream) << c.rule;
    // A refusal by the grammar travels inside the returned stream, so a call that succeeded still
    // has to be searched for errors.
    std::vector<testhost::CompileError> errors = host.compile_errors(*r.stream);
    EXPECT_TRUE(errors.empty()) << c.rule << " " << c.pieces[0] << c.pieces[1] << ": "
                                << (errors.empty() ? "" : errors[0].message);
    std::vector<FlatToken> t = host.flatten(*r.stream);
    ASSERT_FALSE(t.empty());
    // The last token of the output tells whether the rule reached the end. Only zero against
    // non-zero matters here: `, x` leaves two trees and expects `next`.
    EXPECT_EQ(t.back().text, c.rest_trees == 0 ? "eof" : "next") << c.rule;
    EXPECT_TRUE(host.errors().empty());
  }
  // Parameters whose pattern and type are fragments.
  TestHost host;
  std::uint32_t args = host.stream_from_source("params", TestHost::kArgumentsFile);
  std::uint32_t content = build(host, {"{", "(a, b)", "}", ": ", "{", "(u8, u8)", "}", ", y: ", "{", "u8", "}"});
  // The parentheses are added as a real group around the finished content, because an opening
  // parenthesis alone could not be a source piece.
  std::uint32_t item = host.group(host::Delimiter::Parenthesis, content);
  testhost::Reply r = host.call(kProbe, args, item);
  ASSERT_TRUE(r.ok && r.stream);
  EXPECT_TRUE(host.compile_errors(*r.stream).empty());
  std::size_t params = 0;
  // No piece of the input contains the word `param`, so each match is a marker written by the
  // probe: one for `(a, b): (u8, u8)` and one for `y: u8`.
  for (const FlatToken& t : host.flatten(*r.stream)) params += t.text == "param";
  EXPECT_EQ(params, 2u);
}

}  // namespace
}  // namespace vornic::syntax::grammar_probe
