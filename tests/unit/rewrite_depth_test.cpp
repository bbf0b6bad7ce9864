// Deep and long input: a body is carried without being taken apart, so any
// depth inside it costs nothing; the parts the parser reads refuse nesting
// past the limit with a compile_error instead of exhausting the stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "src/lib/macro_table.hpp"
#include "syntax/parse/parse_stream.hpp"
#include "tests/host/test_host.hpp"

namespace vornic {
namespace {

using testhost::TestHost;

std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(RewriteDepth, ABodyNestedThousandsDeepExpandsUntouched) {
  TestHost host;
  std::string body = nested(3000, "{ ", "1", " }");
  auto e = host.expand(&vornic_run_main, "", "async fn main() { let _ = " + body + "; }");
  ASSERT_TRUE(e.ok);
  EXPECT_TRUE(e.compile_errors.empty());
  EXPECT_TRUE(e.leaks.empty());
  EXPECT_LE(host.request_count(), 20u);
}

TEST(RewriteDepth, ATypeNestedPastTheLimitIsRefusedAtTheGroup) {
  TestHost host;
  const int depth = syntax::kMaxNesting + 50;
  // `async fn f(x: ((...(u8)...))) {}`: the parameter group is the first level.
  auto e = host.expand(&vornic_run_main, "", "async fn f(x: " + nested(depth, "(", "u8", ")") + ") {}");
  ASSERT_TRUE(e.ok);
  ASSERT_EQ(e.compile_errors.size(), 1u) << e.output.substr(0, 200);
  EXPECT_EQ(e.compile_errors[0].message, "this item nests groups more than " +
                                             std::to_string(syntax::kMaxNesting) + " levels deep");
  // Each parenthesised type is one level of the type rule: the group that
  // would go past the limit is the kMaxNesting-th, the first opening at column 15.
  const std::string at = "1:" + std::to_string(15 + syntax::kMaxNesting - 1);
  EXPECT_EQ(e.compile_errors[0].start_where, at);
  EXPECT_EQ(e.compile_errors[0].end_where, at);
  EXPECT_TRUE(e.leaks.empty());
}

TEST(RewriteDepth, DeepGroupsInASystemPathPrintBackWhole) {
  // Braces carried whole as one constant argument: the parse does not go
  // into them, the printing does, as deep as they go.
  const std::string path = "a::B<" + nested(3000, "{", "1", "}") + ", 'x>";
  TestHost host;
  auto e = host.expand(&vornic_run_main, "system = \"" + path + "\"", "async fn main() {}");
  ASSERT_TRUE(e.ok);
  EXPECT_TRUE(e.compile_errors.empty());
  EXPECT_EQ(e.output.substr(0, 28), "fn main () {< a :: B < 'x , ") << e.output.substr(0, 40);
  EXPECT_NE(e.output.find(nested(3000, "{", "1", "}")), std::string::npos);
  EXPECT_TRUE(e.leaks.empty());
}

TEST(RewriteDepth, ALongChainOfReferencesIsRefusedNotFollowed) {
  TestHost host;
  std::string refs(20000, '&');
  auto e = host.expand(&vornic_run_main, "", "async fn f(x: " + refs + "u8) {}");
  ASSERT_TRUE(e.ok);
  ASSERT_EQ(e.compile_errors.size(), 1u);
  EXPECT_NE(e.compile_errors[0].message.find("levels deep"), std::string::npos) << e.compile_errors[0].message;
}

// The processor time this thread spends expanding a function with `n`
// parameters whose types are parenthesis groups, each group one more the
// parser enters. Processor time, not wall time: a busy machine changes it little.
double seconds_for_parameters(int n) {
  std::string item = "async fn f(\n";
  for (int i = 0; i < n; ++i) item += "a" + std::to_string(i) + ": (u8, u8),\n";
  item += ") {}";
  TestHost host;
  timespec start{}, end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  auto e = host.expand(&vornic_run_main, "", item);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  EXPECT_TRUE(e.ok && e.compile_errors.empty() && e.leaks.empty());
  return static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
}

TEST(RewriteDepth, ManyEnteredGroupsCostLinearTime) {
  // Eight times the parameters: linear work takes about eight times as
  // long, work that grows with the square about sixty-four times. The bound
  // leaves room for a noisy machine; each size's best of three runs counts.
  double small = 1e9, large = 1e9;
  for (int run = 0; run < 3; ++run) {
    small = std::min(small, seconds_for_parameters(2500));
    large = std::min(large, seconds_for_parameters(20000));
  }
  EXPECT_LT(large, 24 * small) << small << " s for 2500 parameters, " << large << " s for 20000";
}

}  // namespace
}  // namespace vornic
