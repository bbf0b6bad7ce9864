// Patterns as function parameters take them.
#include <gtest/gtest.h>

#include "syntax/parse/token_buffer.hpp"
#include "tests/host/test_host.hpp"
#include "tests/unit/grammar_probe.hpp"

namespace vornic::syntax::grammar_probe {
namespace {

using testhost::Expansion;
using testhost::Method;
using testhost::TestHost;

// Each row pairs a source with what the rule must leave unread; an empty second field means that
// the whole source is one pattern. The last rows pin the end: `a | b` stops at `| b`, because a
// bare alternative is not part of a parameter pattern, while `(a | b): T` keeps it inside the
// parentheses and stops at `: T`.
TEST(GrammarPattern, AcceptsParameterPatterns) {
  const Accepted cases[] = {
      {"x", ""},
      {"r#type", ""},
      {"mut x", ""},
      {"ref x", ""},
      {"ref mut x", ""},
      {"x @ Some(_)", ""},
      {"ref x @ 1..=5", ""},
      {"_", ""},
      {"..", ""},
      {"1", ""},
      {"-1", ""},
      {"\"str\"", ""},
      {"b'a'", ""},
      {"true", ""},
      {"1..=5", ""},
      {"'a'..='z'", ""},
      {"-5..=-1", ""},
      {"..=5", ""},
      {"5..", ""},
      {"1...5", ""},
      {"A::MIN..=B::MAX", ""},
      {"X..", ""},
      {"(a, b)", ""},
      {"(a | b, ..)", ""},
      {"[a, .., b]", ""},
      {"S { a, b: x, .. }", ""},
      {"S(a, _)", ""},
      {"Self { a }", ""},
      {"Self(x)", ""},
      {"a::B", ""},
      {"::a::B(c)", ""},
      {"a::B::<u8>(x)", ""},
      {"<T as Tr>::C", ""},
      {"<T>::C(x)", ""},
      {"&pat", ""},
      {"&mut x", ""},
      {"&&x", ""},
      {"&(a, b)", ""},
      {"box x", ""},
      {"m!(..)", ""},
      {"a::m![..]", ""},
      {"const { 3 }", ""},
      {"!", ""},
      // Where the pattern ends.
      {"x: u8", ": u8"},
      {"(a | b): T", ": T"},
      {"a | b", "| b"},
      {"x @ A | B", "| B"},
      {"1..: u8", ": u8"},
      {"S { a }: S", ": S"},
      {"x, y", ", y"},
  };
  for (const Accepted& c : cases) expect_accepted("pattern", c);
}

// The third field is the source from the refused tree on, so it also shows how far the rule got:
// `mut (a, b)` is refused at `(a, b)`, after `mut` was read.
TEST(GrammarPattern, RefusesWhatNoPatternCanBe) {
  const Refused cases[] = {
      {"", "unexpected end of input, expected pattern", ""},
      {"+", "expected pattern", "+"},
      {": u8", "expected pattern", ": u8"},
      {"{ a }", "expected pattern", "{ a }"},
      {"fn", "expected pattern", "fn"},
      {"mut (a, b)", "expected identifier", "(a, b)"},
      {"ref 1", "expected identifier", "1"},
      {"1..=", "unexpected end of input, expected pattern", ""},
      {"x @", "unexpected end of input, expected pattern", ""},
      {"& :", "expected pattern", ":"},
  };
  for (const Refused& c : cases) expect_refused("pattern", c);
  // Each `&` puts another pattern inside the one before, so this passes the limit as long as
  // `kMaxNesting` stays below that depth.
  Outcome o = run("pattern", repeat("&", 10000) + "x");
  // Ends the test before an empty `o.error` could be dereferenced.
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->message,
            "this item nests its syntax more than " + std::to_string(syntax::kMaxNesting) + " levels deep");
}

TEST(GrammarPattern, GroupsAreCarriedWithoutEnteringThem) {
  for (const char* source : {"(a, [b, c])", "S { a: (b, c), d: [e, ..] }", "S(T(x), [y])", "m!(((x)))"}) {
    // `run` keeps its host to itself, so the host is made here to ask it for the request count
    // after the call.
    TestHost host;
    Expansion e = host.expand(kProbe, "pattern", source);
    Outcome o = read(host, e, source);
    EXPECT_FALSE(o.error) << source;
    // One for the arguments, one for the item: no group is entered.
    EXPECT_EQ(host.request_count(Method::ts_into_trees), 2u) << source;
  }
}

}  // namespace
}  // namespace vornic::syntax::grammar_probe
