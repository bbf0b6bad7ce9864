// The vocabulary types of base/: what the standard ones they replace would do,
// where the plug-in relies on it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "base/function_ref.hpp"
#include "base/list.hpp"
#include "base/optional.hpp"
#include "base/text.hpp"

namespace vornic {
namespace {

// Counts the lives it begins and ends; a move leaves the source empty.
struct Tracked {
  // Counts objects, not the integers they own, so a moved-from object still counts until its
  // destructor runs.
  static inline int alive = 0;
  int* value;
  explicit Tracked(int v) : value(new int(v)) { ++alive; }
  Tracked(const Tracked& o) : value(new int(*o.value)) { ++alive; }
  Tracked(Tracked&& o) noexcept : value(o.value) {
    // Leaves one owner for the integer. Destroying the source is still fine, as deleting null does
    // nothing, but its `value` must not be dereferenced any more.
    o.value = nullptr;
    ++alive;
  }
  // Without assignment, a container can replace an element only by ending its life and
  // constructing a new one; code that assigned elements would not compile here.
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() {
    delete value;
    --alive;
  }
};

TEST(List, GrowsKeepingElementsInOrderAndEndsEachLifeOnce) {
  {
    List<Tracked> list;
    // Nothing is reserved first, so the list has to move its elements to larger storage on the
    // way. An element not destroyed after such a move would show up in the count.
    for (int i = 0; i < 1000; ++i) list.emplace_back(i);
    ASSERT_EQ(list.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(*list[i].value, i);
    EXPECT_EQ(Tracked::alive, 1000);

    List<Tracked> copy = list;
    List<Tracked> moved = std::move(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(*copy.back().value, 999);
    EXPECT_EQ(*moved.front().value, 0);
    // 1000 in `copy` and 1000 in `moved`; the emptied `list` must hold none, not even moved-from
    // ones.
    EXPECT_EQ(Tracked::alive, 2000);

    moved.pop_back();
    EXPECT_EQ(moved.size(), 999u);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    // `moved` has 999 after the pop and `copy` none. The move assignment that follows must leave
    // the total at 999, with nothing staying behind in the source.
    EXPECT_EQ(Tracked::alive, 999);
    copy = std::move(moved);
    EXPECT_EQ(copy.size(), 999u);
    EXPECT_EQ(Tracked::alive, 999);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(List, ElementsCopiedAsBytesAndTheUsualConstructors) {
  struct Pair {
    std::uint32_t a, b;
  };
  List<Pair> pairs;
  // Starts from a small capacity, so that the 100 appends also pass through growth after an
  // explicit reserve.
  pairs.reserve(3);
  for (std::uint32_t i = 0; i < 100; ++i) pairs.push_back(Pair{i, 2 * i});
  std::uint32_t sum = 0;
  for (const Pair& p : pairs) sum += p.b - p.a;
  // Each pair adds 2i - i = i, and 0 + 1 + ... + 99 = 4950. A pair damaged while being copied
  // would normally change the sum.
  EXPECT_EQ(sum, 4950u);

  // Parentheses give a count and a value, braces list the elements.
  List<int> filled(5, 7);
  List<int> listed{1, 2, 3};
  EXPECT_EQ(filled.size(), 5u);
  EXPECT_EQ(filled[4], 7);
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed.back(), 3);
}

TEST(Optional, TrivialWhereItsValueIsAndEndsANonTrivialValueOnce) {
  static_assert(std::is_trivially_copyable_v<Optional<int>>);
  static_assert(!std::is_trivially_destructible_v<Optional<Tracked>>);
  {
    Optional<Tracked> none;
    EXPECT_FALSE(none);
    Optional<Tracked> one(Tracked(4));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one->value, 4);
    Optional<Tracked> copy = one;
    // Moving from an Optional does not empty it: `one` goes on holding a moved-from Tracked, which
    // is why it is still counted below.
    Optional<Tracked> moved = std::move(one);
    EXPECT_EQ(*copy->value, 4);
    EXPECT_EQ(*moved->value, 4);
    // The old value has to end before the new one begins; otherwise the final count would be one
    // too high.
    moved.emplace(5);
    EXPECT_EQ(*moved->value, 5);
    copy.reset();
    EXPECT_FALSE(copy);
    // `copy` was reset, so this constructs a value in place instead of assigning to one.
    copy = std::move(moved);
    EXPECT_EQ(*(*copy).value, 5);
    EXPECT_EQ(Tracked::alive, 3);  // one (moved from), moved (moved from), copy
  }
  EXPECT_EQ(Tracked::alive, 0);

  Optional<int> n;
  EXPECT_EQ(n.value_or(3), 3);
  n = 8;
  EXPECT_EQ(n.value_or(3), 8);
  EXPECT_EQ(n, Optional<int>(8));
  EXPECT_FALSE(n == Optional<int>());
}

TEST(Text, AppendsKeepsANulAndComparesWithViews) {
  Text t("ab");
  t += 'c';
  t += TextView("def");
  // Appending an empty view must change nothing: the size stays at 6.
  t.append(TextView());
  EXPECT_EQ(t.size(), 6u);
  EXPECT_STREQ(t.c_str(), "abcdef");
  EXPECT_TRUE(t == "abcdef");
  t.pop_back();
  // The terminator has to move back with the end, or the C string would still show the removed
  // character.
  EXPECT_STREQ(t.c_str(), "abcde");
  std::string big(1000, 'x');
  Text grown = t + TextView(big);
  // 5 + 1000 characters, far beyond what `t` held; the two brackets below make it 1007.
  EXPECT_EQ(grown.size(), 1005u);
  EXPECT_EQ(("<" + grown + ">").size(), 1007u);
  EXPECT_STREQ(Text().c_str(), "");
  EXPECT_TRUE(Text() == "");
  EXPECT_TRUE(decimal(0) == "0");
  // The largest 64-bit unsigned value, with 20 digits.
  EXPECT_TRUE(decimal(18446744073709551615u) == "18446744073709551615");
}

TEST(TextView, FindsSlicesAndTakesTheStandardStrings) {
  const TextView v("a::b::c");
  EXPECT_EQ(v.find(':'), 1u);
  // The search starts at index 2, the second colon of the first pair. That one is followed by `b`,
  // so the next match is at 4.
  EXPECT_EQ(v.find("::", 2), 4u);
  EXPECT_EQ(v.find('z'), TextView::npos);
  // The `c` at index 6 is the last character, so a match would have to run past the end.
  EXPECT_EQ(v.find("c::"), TextView::npos);
  EXPECT_TRUE(v.substr(6) == "c");
  EXPECT_TRUE(v.substr(1, 2) == "::");
  EXPECT_TRUE(v.starts_with("a::"));
  EXPECT_FALSE(v.starts_with("a::b::c::"));
  TextView rest = v;
  rest.remove_prefix(3);
  EXPECT_TRUE(rest == "b::c");
  const std::string s = "text";
  const std::string_view sv = "text";
  EXPECT_TRUE(TextView(s) == TextView(sv));
  // Equal up to the shorter length is not enough; the sizes must agree as well.
  EXPECT_FALSE(TextView("texts") == TextView(s));
}

int twice(int x) { return 2 * x; }

// FunctionRef takes a function by pointer and anything else by reference.
static_assert(is_function_v<int(int)>);
// The trait holds for function types themselves. A const object type, a reference to a function
// and a pointer to one all have to answer no.
static_assert(!is_function_v<const int>);
static_assert(!is_function_v<int (&)(int)>);
static_assert(!is_function_v<int (*)(int)>);

TEST(FunctionRef, CallsALambdaWithItsCapturesAndAFunction) {
  int calls = 0;
  // The lambda changes its captured counter, so the results tell the calls apart: 10 + 1, then 10
  // + 2.
  auto count = [&calls](int x) {
    ++calls;
    return x + calls;
  };
  // The FunctionRef is used only while `apply` runs, and the callable passed in outlives that
  // call, as a type that merely refers to it requires.
  const auto apply = [](FunctionRef<int(int)> f, int x) { return f(x); };
  EXPECT_EQ(apply(count, 10), 11);
  EXPECT_EQ(apply(count, 10), 12);
  EXPECT_EQ(apply(twice, 10), 20);
  EXPECT_EQ(calls, 2);
  // A const callable has to be accepted as well.
  const auto triple = [](int x) { return 3 * x; };
  EXPECT_EQ(apply(triple, 10), 30);
}

}  // namespace
}  // namespace vornic
