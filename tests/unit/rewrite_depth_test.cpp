// Deep and long input: a body is carried without being taken apart, so any
// depth inside it costs nothing; the parts the parser reads refuse nesting
// past the limit with a compile_error instead of exhausting the stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "src/lib/macro_table.hpp"
#include "syntax/parse/parse_stream.hpp"
#include "tests/host/test_host.hpp"
#include "tests/unit/small_stack.hpp"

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
  EXPECT_EQ(e.compile_errors[0].message,
            "this item nests groups more than " + std::to_string(syntax::kMaxNesting) + " levels deep");
  // Each parenthesised type is one level of the type rule: the group that
  // would go past the limit is the kMaxNesting-th, the first opening at column 15.
  const std::string at = "1:" + std::to_string(15 + syntax::kMaxNesting - 1);
  EXPECT_EQ(e.compile_errors[0].start_where, at);
  EXPECT_EQ(e.compile_errors[0].end_where, at);
  EXPECT_TRUE(e.leaks.empty());
}

// One kind of nesting: the arguments and the item at `depth`, and the levels
// the item takes besides those `depth` counts (the parameter's own type, the
// array type around a length).
struct Nesting {
  const char* what;
  std::string (*arguments)(int depth);
  std::string (*item)(int depth);
  int extra_levels;
  // Deepest accepted: kMaxNesting levels in all.
  int deepest() const { return syntax::kMaxNesting - extra_levels; }
};

std::string none(int) { return ""; }
std::string in_parameter(const std::string& type) { return "async fn f(x: " + type + ") {}"; }

const Nesting kNestings[] = {
    {"generic arguments", none, [](int d) { return in_parameter(nested(d, "A<", "u8", ">")); }, 1},
    {"tuples", none, [](int d) { return in_parameter(nested(d, "(", "u8", ",)")); }, 1},
    {"parenthesised types", none, [](int d) { return in_parameter(nested(d, "(", "u8", ")")); }, 1},
    {"slices", none, [](int d) { return in_parameter(nested(d, "[", "u8", "]")); }, 1},
    {"references", none, [](int d) { return in_parameter(std::string(d, '&') + "u8"); }, 1},
    {"qualified paths", none, [](int d) { return in_parameter(nested(d, "<", "T", " as A>::B")); }, 1},
    {"bounds", none, [](int d) { return in_parameter(nested(d, "impl A<", "u8", ">")); }, 1},
    {"associated bounds", none, [](int d) { return "async fn f<T: " + nested(d, "A<X: ", "B", ">") + ">() {}"; }, 1},
    {"function pointers", none, [](int d) { return in_parameter(nested(d, "for<'a> fn(", "u8", ")")); }, 1},
    {"return types", none, [](int d) { return "async fn f() -> " + nested(d, "A<", "u8", ">") + " {}"; }, 1},
    {"patterns", none, [](int d) { return "async fn f(" + std::string(d, '&') + "x: u8) {}"; }, 1},
    // In an array length: the array type is a level, the length's expression another.
    {"expression groups", none, [](int d) { return in_parameter("[u8; " + nested(d, "(", "1", ")") + "]"); }, 2},
    {"assignments", none, [](int d) { return in_parameter("[u8; " + nested(d, "x = ", "x", "") + "]"); }, 2},
    {"invisible groups around a key", [](int d) { return nested(d, "⟦", "system", "⟧") + " = \"a::B\""; },
     [](int) { return std::string("async fn f() {}"); }, 0},
    {"invisible groups around a value", [](int d) { return "system = " + nested(d, "⟦", "\"a::B\"", "⟧"); },
     [](int) { return std::string("async fn f() {}"); }, 0},
    // The path's own segment takes no level; each argument does.
    {"generic arguments in a system path", [](int d) { return "system = \"" + nested(d, "A<", "u8", ">") + "\""; },
     [](int) { return std::string("async fn f() {}"); }, 0},
    {"tuples in a system path", [](int d) { return "system = \"A<" + nested(d, "(", "u8", ",)") + ">\""; },
     [](int) { return std::string("async fn f() {}"); }, 1},
};

struct Outcome {
  std::vector<testhost::CompileError> errors;
  std::vector<std::string> problems;  // leaks and protocol errors
  std::size_t stack = 0;              // bytes of stack the call used
};

Outcome expand_nesting(const Nesting& n, int depth) {
  TestHost host;
  std::uint32_t arguments = host.stream_from_marked_source(n.arguments(depth), TestHost::kArgumentsFile);
  std::uint32_t item = host.stream_from_marked_source(n.item(depth));
  testhost::Reply reply;
  Outcome out;
  // Only the call: building the input and reading the output are the test host's.
  out.stack = testing::stack_used_by([&] { reply = host.call(&vornic_run_main, arguments, item); });
  if (!reply.ok || !reply.stream) {
    out.problems.push_back("no output");
    return out;
  }
  out.errors = host.compile_errors(*reply.stream);
  host.release(*reply.stream);
  if (host.live_streams() != 0) out.problems.push_back("streams left alive");
  for (const std::string& e : host.errors()) out.problems.push_back(e);
  return out;
}

bool names_the_limit(const std::string& message) {
  const std::string limit = std::to_string(syntax::kMaxNesting);
  return message == "this item nests its syntax more than " + limit + " levels deep" ||
         message == "this item nests groups more than " + limit + " levels deep";
}

TEST(RewriteDepth, EachKindOfNestingIsFollowedToTheLimitAndRefusedPastIt) {
  // Well past any real program, and past what rustc compiles without a
  // raised recursion limit.
  static_assert(syntax::kMaxNesting >= 500);
  for (const Nesting& n : kNestings) {
    Outcome at = expand_nesting(n, n.deepest());
    EXPECT_TRUE(at.errors.empty()) << n.what << " at " << n.deepest() << ": " << at.errors.front().message;
    EXPECT_TRUE(at.problems.empty()) << n.what << ": " << at.problems.front();
    Outcome past = expand_nesting(n, n.deepest() + 1);
    ASSERT_EQ(past.errors.size(), 1u) << n.what << " at " << n.deepest() + 1;
    EXPECT_TRUE(names_the_limit(past.errors[0].message)) << n.what << ": " << past.errors[0].message;
    EXPECT_TRUE(past.problems.empty()) << n.what << ": " << past.problems.front();
  }
}

TEST(RewriteDepth, TheDeepestAcceptedInputsFitInOneMebibyteOfStack) {
  if (!testing::kStackMeasured) GTEST_SKIP() << "no thread here runs on a stack it is given";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's frames are not those of the plug-in as it ships";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer's frames are not those of the plug-in as it ships";
#endif
#endif
  for (const Nesting& n : kNestings) {
    const int deepest = n.deepest();
    const std::size_t at_limit = expand_nesting(n, deepest).stack;
    const std::size_t at_half = expand_nesting(n, deepest / 2).stack;
    EXPECT_LE(at_limit, std::size_t{1} << 20) << n.what;
    std::printf("%-36s %4d levels: %7zu bytes of stack, %5.0f a level\n", n.what, deepest, at_limit,
                (static_cast<double>(at_limit) - static_cast<double>(at_half)) / (deepest - deepest / 2));
  }
}

TEST(RewriteDepth, ASystemStringPastTheLimitIsRefusedAtTheLiteralNamingIt) {
  // Past the parser's limit, and past the plug-in's tokenizer's, which reads
  // the string first: either way the refusal names the limit.
  for (int depth : {syntax::kMaxNesting + 1, 5000}) {
    TestHost host;
    auto e =
        host.expand(&vornic_run_main, "system = \"A<" + nested(depth, "(", "u8", ",)") + ">\"", "async fn main() {}");
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.compile_errors.size(), 1u) << depth;
    EXPECT_TRUE(names_the_limit(e.compile_errors[0].message)) << depth << ": " << e.compile_errors[0].message;
    EXPECT_EQ(e.compile_errors[0].start_where, "args:1:10") << depth;
    EXPECT_EQ(e.compile_errors[0].end_where, "args:1:10") << depth;
    EXPECT_TRUE(e.leaks.empty());
  }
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
