// `main` on well-formed functions, through the in-process test host: the
// printed output, where every output token's span comes from, and how many
// requests one expansion makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/lib/macro_table.hpp"
#include "tests/host/test_host.hpp"

namespace vornic {
namespace {

using testhost::Expansion;
using testhost::FlatToken;
using testhost::Method;
using testhost::TestHost;

constexpr const char* kDefaultCall = "{< :: vornic_rt :: System > :: new () . block_on (async move ";

struct WellFormed {
  const char* arguments;
  const char* item;
  std::string expected;
};

TEST(RewriteMain, PrintsTheFunctionWithoutAsyncAroundABlockingBody) {
  const std::vector<WellFormed> cases = {
      {"", "async fn main() {}", std::string("fn main () ") + kDefaultCall + "{})}"},
      // Inner attributes of the body move in front, as outer attributes;
      // the other qualifiers, generics, return type and where clause stay.
      {"", "#[doc = \" x\"] pub async unsafe fn run<T>(x: T) -> u8 where T: Copy { #![allow(dead_code)] 1 }",
       std::string("# [doc = \" x\"] # [allow (dead_code)] pub unsafe fn run < T > (x : T) -> u8 where T : Copy ") +
           kDefaultCall + "{1})}"},
      {"", "const async fn f() {}", std::string("const fn f () ") + kDefaultCall + "{})}"},
      {"", "pub(crate) async extern \"C\" fn f() -> ! { loop {} }",
       std::string("pub (crate) extern \"C\" fn f () -> ! ") + kDefaultCall + "{loop {}})}"},
      // Lifetime parameters are printed first; a missing comma is made.
      {"", "async fn f<T: Clone, 'a>(x: &'a T) {}",
       std::string("fn f < 'a , T : Clone , > (x : & 'a T) ") + kDefaultCall + "{})}"},
      {"", "async fn f(&self, (a, b): (u8, u8), mut v: Vec<Option<u8>>) { a; b }",
       std::string("fn f (& self , (a , b) : (u8 , u8) , mut v : Vec < Option < u8 >>) ") + kDefaultCall + "{a ; b})}"},
      {"system = \"crate::my_rt::Rt\"", "async fn main() {}",
       "fn main () {< crate :: my_rt :: Rt > :: new () . block_on (async move {})}"},
      {"system = \"a::B<T, 'x>\",", "async fn main() {}",
       "fn main () {< a :: B < 'x , T , > > :: new () . block_on (async move {})}"},
      {"SYSTEM = r\"my_rt::Rt\", System = \"my\\x5frt::Rt\"", "async fn main() {}",
       "fn main () {< my_rt :: Rt > :: new () . block_on (async move {})}"},
      // Every pair of angle brackets in the path puts its lifetimes first.
      {"system = \"a::B<c::D<u8, 'y>, 'x>\"", "async fn main() {}",
       "fn main () {< a :: B < 'x , c :: D < 'y , u8 , >, > > :: new () . block_on (async move {})}"},
      {"system = \"c::D\", system = \"::e::F\"", "async fn main() {}",
       "fn main () {< :: e :: F > :: new () . block_on (async move {})}"},
  };
  for (const WellFormed& c : cases) {
    TestHost host;
    Expansion e = host.expand(&vornic_run_main, c.arguments, c.item);
    ASSERT_TRUE(e.ok) << c.item << ": " << e.panic_text.value_or("");
    EXPECT_EQ(e.output, c.expected) << c.arguments << " / " << c.item;
    EXPECT_TRUE(e.compile_errors.empty()) << c.item;
    EXPECT_TRUE(e.leaks.empty()) << c.item;
    EXPECT_TRUE(e.errors.empty()) << c.item << ": " << (e.errors.empty() ? "" : e.errors.front());
  }
}

TEST(RewriteMain, EveryAnglePairOfTheSystemPathPutsItsLifetimesFirst) {
  // Also those inside reference, tuple, slice, array and function type
  // arguments; a comma is made where the last one printed had none.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"G<&'static L<u8, 'static>>", "G <& 'static L < 'static , u8 , >>"},
      {"G<(L<u8, 'a>, M<'b>), 'c>", "G < 'c , (L < 'a , u8 , >, M < 'b >) , >"},
      {"G<[L<u8, 'a>], [L<u8, 'a>; 2]>", "G < [L < 'a , u8 , >] , [L < 'a , u8 , >; 2] >"},
      {"G<&mut L<L<u8, 'a>, 'b>>", "G <& mut L < 'b , L < 'a , u8 , >, >>"},
      {"G<fn(L<u8, 'a>) -> L<u8, 'a>>", "G < fn (L < 'a , u8 , >) -> L < 'a , u8 , >>"},
      {"G::<T, 'a>::H<U, 'b>", "G ::< 'a , T , >:: H < 'b , U , >"},
  };
  for (const auto& [path, printed] : cases) {
    TestHost host;
    Expansion e = host.expand(&vornic_run_main, std::string("system = \"") + path + "\"", "async fn main() {}");
    ASSERT_TRUE(e.ok) << path;
    EXPECT_TRUE(e.compile_errors.empty()) << path;
    EXPECT_EQ(e.output, std::string("fn main () {< ") + printed + " > :: new () . block_on (async move {})}") << path;
  }
}

// Which input token, if any, each output token came from.
std::vector<std::string> wheres(const Expansion& e) {
  std::vector<std::string> out;
  for (const FlatToken& t : e.tokens) out.push_back(t.text + "@" + t.where);
  return out;
}

TEST(RewriteMain, PrintedTokensKeepTheirSpansAndAddedOnesTakeTheCallSite) {
  TestHost host;
  //                                              1        10        20
  Expansion e = host.expand(&vornic_run_main, "", "async fn main() { x(1) }");
  ASSERT_TRUE(e.ok);
  const std::vector<std::string> expected = {
      "fn@1:7", "main@1:10", "(@1:14", ")@1:14",  // a rebuilt group takes its whole span
      // The function's new braces take the body's.
      "{@1:17", "<@call_site",
      // The default path is made here, at the call site.
      ":@call_site", ":@call_site", "vornic_rt@call_site", ":@call_site", ":@call_site", "System@call_site",
      ">@call_site", ":@call_site", ":@call_site", "new@call_site", "(@call_site", ")@call_site", ".@call_site",
      "block_on@call_site", "(@call_site", "async@call_site", "move@call_site",
      // The body as written, the compiler's own stream, is the `async`
      // block's: its braces and its groups keep all their spans.
      "{@1:17", "x@1:19", "(@1:20", "1@1:21", ")@1:22", "}@1:24", ")@call_site", "}@1:24"};
  EXPECT_EQ(wheres(e), expected);
}

TEST(RewriteMain, PathFromTheSystemStringIsSpannedAtTheLiteral) {
  TestHost host;
  Expansion e = host.expand(&vornic_run_main, "system = \"a::B\"", "async fn main() {}");
  ASSERT_TRUE(e.ok);
  std::vector<std::string> all = wheres(e);
  // `fn main () { < a :: B > ...`: the path tokens sit at the literal, column 10 of the arguments.
  const std::vector<std::string> path(all.begin() + 5, all.begin() + 11);
  EXPECT_EQ(path, (std::vector<std::string>{"<@call_site", "a@args:1:10", ":@args:1:10", ":@args:1:10", "B@args:1:10",
                                            ">@call_site"}));
}

// The host fails a request made while the `system` string becomes a path:
// the compiler's reading of the text may fail (the text is then no path),
// but a failure of anything else ends the call with the host's text.
TEST(RewriteMain, HostFailureWhileTheSystemStringIsRead) {
  const char* arguments = "system = \"my_rt::Rt\"";
  const char* item = "async fn main() {}";
  std::vector<Method> made;
  {
    TestHost probe;
    probe.on_request([&](Method m) { made.push_back(m); });
    ASSERT_TRUE(probe.expand(&vornic_run_main, arguments, item).ok);
  }
  // The one text read is the string's (the default path is made without
  // the compiler); its trees are taken apart right after.
  ASSERT_EQ(std::count(made.begin(), made.end(), Method::ts_from_str), 1);
  auto read = std::find(made.begin(), made.end(), Method::ts_from_str);
  ASSERT_NE(read, made.end());
  auto apart = std::find(read, made.end(), Method::ts_into_trees);
  ASSERT_NE(apart, made.end());
  auto nth = [&](auto at) { return static_cast<std::size_t>(std::count(made.begin(), at + 1, *at)); };

  {
    TestHost host;
    host.fail_request(Method::ts_from_str, nth(read), "cannot read");
    Expansion e = host.expand(&vornic_run_main, arguments, item);
    ASSERT_TRUE(e.ok) << e.panic_text.value_or("<no text>");
    ASSERT_EQ(e.compile_errors.size(), 1u);
    EXPECT_EQ(e.compile_errors[0].message, "Expected path");
    EXPECT_EQ(e.compile_errors[0].end_where, "args:1:10");
    EXPECT_TRUE(e.leaks.empty());
    EXPECT_TRUE(e.errors.empty());
  }
  {
    TestHost host;
    host.fail_request(Method::ts_into_trees, nth(apart), "no trees today");
    Expansion e = host.expand(&vornic_run_main, arguments, item);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.panic_text, "no trees today");
    EXPECT_TRUE(e.leaks.empty());
    EXPECT_TRUE(e.errors.empty());
  }
}

std::string body_of(int statements) {
  std::string body;
  for (int i = 0; i < statements; ++i) {
    body += "let v" + std::to_string(i) + " = { let f = |x: u32| x + " + std::to_string(i) +
            "; vec![f(1), f(2)] }; if v" + std::to_string(i) + ".len() > 1 { println!(\"{}\", v" + std::to_string(i) +
            "[0]); }\n";
  }
  return "async fn main() {\n" + body + "}";
}

std::size_t requests_for(const std::string& item) {
  TestHost host;
  Expansion e = host.expand(&vornic_run_main, "", item);
  EXPECT_TRUE(e.ok);
  EXPECT_TRUE(e.compile_errors.empty());
  EXPECT_TRUE(e.leaks.empty());
  EXPECT_TRUE(e.errors.empty());
  return host.request_count();
}

// Each request is a round trip through the compiler. A well-formed `main`
// takes 9: the item, its parameters, a copy of the body (made by one
// ts_clone: the body goes back as the compiler's own stream, the `async`
// block's braces) and the arguments taken apart; one ts_concat_trees for
// each group the expansion adds and one for the output; and one ts_drop for
// the one group of the body's copy (more of them would go together: a
// ts_concat_streams and a ts_drop). No span is asked for.
TEST(RewriteMain, RequestsForAWellFormedMain) {
  TestHost host;
  Expansion e = host.expand(&vornic_run_main, "", "async fn main() { x(1) }");
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(host.request_count(Method::ts_into_trees), 4u);
  EXPECT_EQ(host.request_count(Method::ts_clone), 1u);
  EXPECT_EQ(host.request_count(Method::span_resolved_at), 0u);
  EXPECT_EQ(host.request_count(Method::ts_concat_trees), 3u);
  EXPECT_EQ(host.request_count(Method::ts_drop), 1u);
  EXPECT_EQ(host.request_count(), 9u);
}

// The body's top-level groups, however many, are released with two
// requests (ts_concat_streams, ts_drop): 10 for any body that holds two or more.
TEST(RewriteMain, RequestsDoNotGrowWithTheBody) {
  std::size_t small = requests_for(body_of(10));
  std::size_t large = requests_for(body_of(10000));
  EXPECT_EQ(small, large);
  EXPECT_EQ(large, 10u);
}

}  // namespace
}  // namespace vornic
