// Expressions: attribute values, the expression grammar, and how far groups are read.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/test_host.hpp"
#include "tests/unit/grammar_probe.hpp"

namespace vornic::syntax::grammar_probe {
namespace {

using testhost::Expansion;
using testhost::Method;
using testhost::TestHost;

// A top-level comma ends the value and stays unread for whoever reads the attribute list: `1 + 2,
// next = 3` leaves `, next = 3`. Commas inside a group, as in `concat!("a", "b")`, belong to the
// value. Two literals side by side are not one expression, so `"a" "b"` succeeds after the first
// and leaves the second.
TEST(GrammarExpr, AcceptsAttributeValues) {
  // Each row pairs a source with the text that must be left unread; an empty second string means
  // that the rule takes the whole source.
  const Accepted cases[] = {
      {"\"x\"", ""},
      {"concat!(\"a\", \"b\")", ""},
      {"-1", ""},
      {"a.b()", ""},
      {"1 + 2", ""},
      {"1 + 2, next = 3", ", next = 3"},
      {"\"a::B\", x", ", x"},
      {"\"a\" \"b\"", "\"b\""},
      {"a[1]", ""},
      {"|x| x", ""},
      {"|x| x, next", ", next"},
      {"if a { b } else { c }", ""},
      {"if a { b } else { c }, d", ", d"},
      {"true", ""},
      {"'c'", ""},
      {"1.5e3", ""},
      {"b\"bytes\"", ""},
      {"_", ""},
  };
  for (const Accepted& c : cases) expect_accepted("expr", c);
}

// The last rows pin where reading stops without an error. Multi-character operators must be seen
// whole: `a => b` leaves `=> b` and is not taken as an assignment, `x -> y` is not a subtraction,
// and `a...b` is not the range `a..` with something after it.
TEST(GrammarExpr, AcceptsTheExpressionGrammar) {
  // Several rows guard spots where one token could be read two ways. After a cast, `>>`, `<=` and
  // `>=` are operators and not part of the type: `x as u64 >> 3` is a shift. In `if S {} else {}`
  // and `match S { }` the brace opens the body, while inside parentheses `(S { a })` is a struct
  // literal again. In `for x in 0.. {}` the range has no right end because the brace starts the
  // body. A lone `&raw` borrows a variable called `raw`.
  const Accepted cases[] = {
      // Operators and precedence.
      {"a = b", ""},
      {"a += 1", ""},
      {"a <<= 2", ""},
      {"a >>= 2", ""},
      {"a >> b", ""},
      {"a >= b", ""},
      {"a == b && c != d || e", ""},
      {"a & b | c ^ d", ""},
      {"a & &b", ""},
      {"a && &b", ""},
      {"a < -b", ""},
      {"a<b", ""},
      {"a % b / c * d - e", ""},
      {"1 + 2 * 3 << 4", ""},
      {"a as u8", ""},
      {"a as u8 + 1", ""},
      {"-x as i64", ""},
      {"a as *const u8 as usize", ""},
      {"x as Vec<u8>", ""},
      {"x as u64 >> 3", ""},
      {"x as i32 <= y", ""},
      {"x as i32 >= y && z as u8 == 1", ""},
      {"if a as u8 <= b {}", ""},
      {"&a", ""},
      {"&mut a", ""},
      {"&&a", ""},
      {"&raw const a", ""},
      {"&raw mut a", ""},
      {"&raw", ""},
      {"*a", ""},
      {"**a", ""},
      {"!a", ""},
      {"-a", ""},
      {"- - a", ""},
      // Ranges.
      {"..", ""},
      {"a..b", ""},
      {"a..", ""},
      {"..b", ""},
      {"a..=b", ""},
      {"..=b", ""},
      {"a..b, c", ", c"},
      {"1..2", ""},
      // Postfix.
      {"a.await", ""},
      {"a.await?", ""},
      {"x.0", ""},
      {"x.0.1", ""},
      {"a.method::<T>(1, 2)", ""},
      {"a.b.c.d()", ""},
      {"f(a)(b)", ""},
      {"f(a, b,)", ""},
      {"f()?.g()?", ""},
      {"a[1][2]", ""},
      {"x?", ""},
      // Closures.
      {"|a, b| a + b", ""},
      {"|a, b,| a", ""},
      {"|| 1", ""},
      {"| | 1", ""},
      {"|x: u8| -> u8 { x }", ""},
      {"|(a, b): (u8, u8), &c| a", ""},
      {"move |x| {}", ""},
      {"async |x| x", ""},
      {"async move |x| x", ""},
      {"static || 1", ""},
      {"for<'a> |x: &'a u8| x", ""},
      {"x = |y| y", ""},
      // Blocks and block-like expressions.
      {"{}", ""},
      {"{ a; b }", ""},
      {"async {}", ""},
      {"async move {}", ""},
      {"unsafe {}", ""},
      {"const {}", ""},
      {"try {}", ""},
      {"'a: {}", ""},
      {"if let Some(x) = y { x } else { 0 }", ""},
      {"if let Some(x) | None = y {}", ""},
      {"if a && let Some(x) = b && c {}", ""},
      {"if x {} else if y {} else {}", ""},
      {"if S {} else {}", ""},
      {"1 + if a { 1 } else { 2 }", ""},
      {"match x { _ => 1 }", ""},
      {"match x { _ => 1 } + 1", ""},
      {"match S { }", ""},
      {"loop {}", ""},
      {"'a: loop { break 'a 1; }", ""},
      {"while x < 10 {}", ""},
      {"while let Some(x) = it.next() {}", ""},
      {"for x in 0..10 {}", ""},
      {"for x in 0.. {}", ""},
      {"for (a, b) in v.iter() {}", ""},
      {"'outer: for x in y {}", ""},
      {"'w: while a {}", ""},
      // Jumps.
      {"break", ""},
      {"break 'a", ""},
      {"break 'a value", ""},
      {"break value", ""},
      {"break, x", ", x"},
      {"continue", ""},
      {"continue 'a", ""},
      {"return", ""},
      {"return x + 1", ""},
      {"return, x", ", x"},
      {"yield x", ""},
      {"become f(x)", ""},
      // Paths, structs, arrays, tuples, macros.
      {"S { a: 1 }", ""},
      {"S { a: 1 }.a", ""},
      {"a::S::<T> { }", ""},
      {"<T as Tr>::f()", ""},
      {"<Vec<u8>>::new()", ""},
      {"<T>::C", ""},
      {"Self::new()", ""},
      {"self.x", ""},
      {"super::f()", ""},
      {"crate::X", ""},
      {"::std::f()", ""},
      {"a::<u8>", ""},
      {"f::<T>()", ""},
      {"Vec::<u8>::new()", ""},
      {"r#match", ""},
      {"[a; n]", ""},
      {"[1, 2, 3]", ""},
      {"[1, 2, 3,]", ""},
      {"[]", ""},
      {"()", ""},
      {"(a,)", ""},
      {"(a, b)", ""},
      {"(a)", ""},
      {"(S { a })", ""},
      {"m![1, 2]", ""},
      {"m!{ x }", ""},
      {"a::m!(x)", ""},
      {"vec![1].len()", ""},
      {"f(#[cfg(x)] a)", ""},
      // Where the expression ends.
      {"a b", "b"},
      {"a => b", "=> b"},
      {"a; b", "; b"},
      {"a...b", "...b"},
      {"x -> y", "-> y"},
  };
  for (const Accepted& c : cases) expect_accepted("expr", c);
}

// A refusal is pinned by its message and by its place. Juxtaposition that is fine at the top
// level, where `a b` just leaves `b`, is an error inside a group, because a parenthesis or bracket
// must be read to its end: `(1 2)` fails at `2)`.
TEST(GrammarExpr, RefusesWhatNoExpressionCanBe) {
  // The third string is the source from the point of the error onwards. When a group ends too
  // early that point is its closing delimiter: `a[]` reports the end of input at `]`, whereas `1
  // +` runs out of source and has nothing left to point at.
  const Refused cases[] = {
      {"", "unexpected end of input, expected an expression", ""},
      {", x", "expected an expression", ", x"},
      {"= \"x\"", "expected an expression", "= \"x\""},
      {"#[a] x", "expected an expression", "#[a] x"},
      {"fn", "expected an expression", "fn"},
      {"a[1 2]", "unexpected token, expected `]`", "2]"},
      {"a[]", "unexpected end of input, expected an expression", "]"},
      {"f(a b)", "unexpected token, expected `)`", "b)"},
      {"(1 2)", "unexpected token, expected `)`", "2)"},
      {"[1 2]", "unexpected token, expected `]`", "2]"},
      {"[1; ]", "unexpected end of input, expected an expression", "]"},
      {"[1; 2 3]", "unexpected token, expected `]`", "3]"},
      {"(,)", "expected an expression", ",)"},
      {"1 +", "unexpected end of input, expected an expression", ""},
      {"1 + , 2", "expected an expression", ", 2"},
      {"a.", "unexpected end of input, expected identifier or integer", ""},
      {"a.\"x\"", "expected identifier or integer", "\"x\""},
      {"if a", "unexpected end of input, expected curly braces", ""},
      {"if a {} else", "unexpected end of input, expected curly braces or `if`", ""},
      {"if a {} else b", "expected curly braces or `if`", "b"},
      {"match x", "unexpected end of input, expected curly braces", ""},
      {"'a loop {}", "expected `:`", "loop {}"},
      {"'a::b", "expected `:`", "::b"},  // `::` is no `:`
      {"'a: x", "expected one of: curly braces, `loop`, `while`, `for`", "x"},
      {"|x y| x", "expected `,` or `|`", "y| x"},
      {"|x| -> u8 x", "expected curly braces", "x"},
      {"let", "unexpected end of input, expected pattern", ""},
      {"let x", "expected `=`", ""},
      {"for x 0 {}", "expected `in`", "0 {}"},
      {"unsafe x", "expected curly braces", "x"},
      {"async x", "expected `|` or curly braces", "x"},
      {"a as", "unexpected end of input, expected type", ""},
      {"a as 1", "expected type", "1"},
  };
  for (const Refused& c : cases) expect_refused("expr", c);
}

// Assignments, closure bodies and `return` nest to the right without any bracket, so the limit
// must count levels of expressions and not only groups. `return` may stand without a value, which
// means that the chain of 3000 is refused for its depth alone.
TEST(GrammarExpr, DeepNestingIsRefusedNotFollowed) {
  for (const std::string& source :
       {repeat("(", 3000) + "1" + repeat(")", 3000), repeat("[", 3000) + "1" + repeat("]", 3000),
        repeat("a = ", 3000) + "b", repeat("|x| ", 3000) + "x", repeat("f(", 3000) + repeat(")", 3000),
        repeat("return ", 3000)}) {
    Outcome o = run("expr", source);
    // An assertion, not an expectation, since the next line dereferences the error. Only the first
    // 20 characters are printed, as these sources run to thousands.
    ASSERT_TRUE(o.error) << source.substr(0, 20);
    // Matching just this part of the message proves the refusal came from the depth limit and not
    // from some other syntax error, without tying the test to the limit's value.
    EXPECT_NE(o.error->message.find("levels deep"), std::string::npos) << o.error->message;
  }
  // Ordinary nesting must stay below the limit: 20 parentheses, then the call's and the index's
  // groups inside them, make 22 levels of groups.
  Outcome o = run("expr", repeat("(", 20) + "1 + 2 * a.b(c[d])" + repeat(")", 20));
  // The streamed text is evaluated only when the expectation fails, which is when an error is
  // present, so the dereference is sound.
  EXPECT_FALSE(o.error) << o.error->message;
  // A long flat chain is not nesting, nor are prefix operators, read in a loop.
  for (const std::string& source :
       {"1" + repeat(" + 1", 5000), repeat("-", 10000) + "1", repeat("&", 10000) + "x", repeat("!", 10000) + "x",
        repeat("&raw const ", 3000) + "x", repeat("&mut -", 3000) + "x"}) {
    o = run("expr", source);
    // These chains are as long as the refused ones or longer, so a failure here means that a loop
    // has turned into recursion or that flat operators are being counted as levels.
    EXPECT_FALSE(o.error) << source.substr(0, 20) << ": " << o.error->message;
  }
}

// The number of `ts_into_trees` requests shows which groups were opened. Contents of braces and of
// macro calls are passed on as they stand, which is why `m!(a b c)` is accepted although `a b c`
// is no single expression.
TEST(GrammarExpr, BlockLikeGroupsAreCarriedWithoutEnteringThem) {
  for (const char* source : {"m!(a b c)", "{ x }", "|x| { y }", "if a { b } else { c }", "match x { _ => 1 }",
                             "async move { a }", "S { a: (1, 2) }", "loop { }", "unsafe { x }"}) {
    // A new host for each source keeps the request counts of one run out of the next.
    TestHost host;
    // The expansion is made by hand here because the host is needed afterwards for its count.
    Expansion e = host.expand(kProbe, "expr", source);
    Outcome o = read(host, e, source);
    EXPECT_FALSE(o.error) << source;
    // Two is the cost of a run that opens no group of the expression. The nested parentheses in `S
    // { a: (1, 2) }` add nothing, since the brace around them stays closed.
    EXPECT_EQ(host.request_count(Method::ts_into_trees), 2u) << source;
  }
  // Parentheses and brackets are entered: the expression goes on inside.
  TestHost host;
  Expansion e = host.expand(kProbe, "expr", "f(a)[b]");
  EXPECT_TRUE(e.compile_errors.empty());
  // The same two requests as above, plus one for `(a)` and one for `[b]`: 2 + 2 = 4.
  EXPECT_EQ(host.request_count(Method::ts_into_trees), 4u);
}

}  // namespace
}  // namespace vornic::syntax::grammar_probe
