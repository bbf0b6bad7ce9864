// Types: what a signature can hold, what no type can be, and deep nesting.
#include <gtest/gtest.h>

#include <string>

#include "syntax/parse/token_buffer.hpp"
#include "tests/host/test_host.hpp"
#include "tests/unit/grammar_probe.hpp"

namespace vornic::syntax::grammar_probe {
namespace {

// Each row pairs a source text with what the type leaves unread, so an empty second string demands
// that the whole input be taken. The rows before the last group check which forms are accepted;
// the last group checks that the parser stops at the right token and leaves the rest for its
// caller.
TEST(GrammarType, AcceptsWhatASignatureCanHold) {
  // How far a `+` reaches depends on what stands before it. `&dyn A + B` stops with `+ B` left
  // over, while `&(dyn A + B)` takes everything because the parentheses hold the bounds together.
  // `fn() -> u8 + Send` leaves `+ Send`, yet `impl Fn() -> u8 + Send` takes it as a further bound
  // of the `impl`. `Vec<u8>>` leaves one `>`, so a `>>` has to be usable one half at a time.
  const Accepted cases[] = {
      {"u8", ""},
      {"Vec<Option<&'a T>>", ""},
      {"a::B::<C>", ""},
      {"<T as Trait>::Out", ""},
      {"<T>::X", ""},
      {"<T as a::Trait<U>>::Out<'a>", ""},
      {"Self", ""},
      {"Self::Assoc", ""},
      {"crate::x", ""},
      {"super::y", ""},
      {"self::z::W", ""},
      {"::std::vec::Vec<u8>", ""},
      {"r#type", ""},
      {"Fn(A, B) -> C", ""},
      {"FnMut()", ""},
      {"FnOnce(u8,) -> Option<u8>", ""},
      {"impl Trait + Send + 'a", ""},
      {"impl Trait +", ""},
      {"impl for<'a> Fn(&'a u8)", ""},
      {"impl use<'a, T> Trait", ""},
      {"impl Iterator<Item = u8> + use<>", ""},
      {"impl Fn(&str) -> Result<(), Box<dyn Error>>", ""},
      {"impl Fn() -> u8 + Send", ""},
      {"impl ~const Trait", ""},
      {"impl const Trait", ""},
      {"impl ?Sized", ""},
      {"impl async Fn()", ""},
      {"impl [const] Trait", ""},
      {"impl Trait<method(..): Send>", ""},
      {"dyn Trait + 'a", ""},
      {"dyn 'a + Trait", ""},
      {"dyn for<'a> Fn(&'a u8) -> &'a u8 + Send", ""},
      {"&(dyn A + B)", ""},
      {"Box<dyn Fn() -> u8 + Send + 'static>", ""},
      {"Box<dyn Error + Send + Sync>", ""},
      {"Box<Trait + Send>", ""},
      {"Box<'a + Trait>", ""},
      {"(Trait) + Send", ""},
      {"&T", ""},
      {"&'a mut T", ""},
      {"&&&'a T", ""},
      {"&'_ str", ""},
      {"&'static str", ""},
      {"*const T", ""},
      {"*mut *const T", ""},
      {"[T]", ""},
      {"[T; N]", ""},
      {"[T; { N + 1 }]", ""},
      {"[u8; 3]", ""},
      {"[[u8; 4]; N * 2 + 1]", ""},
      {"[u8; _]", ""},
      {"()", ""},
      {"(T,)", ""},
      {"(A, B)", ""},
      {"(A, B,)", ""},
      {"(T)", ""},
      {"(u8, (u16, [u32; 2]))", ""},
      {"fn(u8) -> u8", ""},
      {"unsafe extern \"C\" fn(i32, ...) -> i32", ""},
      {"extern fn()", ""},
      {"unsafe fn(x: u8, _: u16)", ""},
      {"fn(#[attr] u8)", ""},
      {"for<'a> fn(&'a u8)", ""},
      {"for<'a> unsafe extern \"C\" fn(&'a u8) -> &'a u8", ""},
      {"for<'a> Trait<'a>", ""},
      {"!", ""},
      {"_", ""},
      {"m!(..)", ""},
      {"m![..]", ""},
      {"m!{..}", ""},
      {"a::m!(x y z)", ""},
      {"Iterator<Item = u8>", ""},
      {"Foo<Item: Clone>", ""},
      {"Foo<Item: Clone + 'a,>", ""},
      {"Foo<Assoc<'a> = &'a u8>", ""},
      {"Foo<N = 3>", ""},
      {"Foo<N = { 3 }>", ""},
      {"Foo<3>", ""},
      {"Foo<{ N }>", ""},
      {"Foo<-1>", ""},
      {"Foo<'x'>", ""},
      {"Foo<true>", ""},
      {"Foo<false, \"s\", b'a'>", ""},
      {"Foo<'a, 'static, '_>", ""},
      {"Foo<>", ""},
      {"Foo<T,>", ""},
      {"Vec<Vec<Vec<u8>>>", ""},
      {"HashMap<K, Vec<V>>", ""},
      {"Option<<T as Trait>::Assoc>", ""},
      {"<<T as A>::B as C>::D", ""},
      {"<Vec<u8> as IntoIterator>::Item", ""},
      {"<[u8]>::Output", ""},
      {"T::method(..)", ""},
      {"Pin<&mut dyn Future<Output = ()>>", ""},
      // Where the type ends.
      {"Vec<u8> x", "x"},
      {"u8, u16", ", u16"},
      {"&dyn A + B", "+ B"},
      {"&impl A + B", "+ B"},
      {"impl A + B {}", "{}"},
      {"u8 = 5", "= 5"},
      {"T: Clone", ": Clone"},
      {"fn() -> u8 + Send", "+ Send"},
      {"Foo<Bar> where", "where"},
      {"u8 {}", "{}"},
      {"u8;", ";"},
      {"Vec<u8>>", ">"},
      {"a::b as c", "as c"},
  };
  for (const Accepted& c : cases) expect_accepted("type", c);
}

// A row holds the source, the exact message, and the text still ahead where parsing gave up. The
// third field matters as much as the wording, since it shows which token the error points at.
TEST(GrammarType, RefusesWhatNoTypeCanBe) {
  // Round and square brackets bound their contents, so running out inside them counts as end of
  // input even though text follows: `[]` reports an unexpected end with `]` still ahead. Angle
  // brackets are ordinary tokens, so `Vec<,>` complains about the `,` itself, and `Vec<u8` can
  // lack its `>` and still get as far as this parser. In `Vec<u8 u16>` the argument `u8` is read,
  // then neither `,` nor `>` follows, which leaves `u16>`.
  const Refused cases[] = {
      {"", "unexpected end of input, expected type", ""},
      {",", "expected type", ","},
      {"{ x }", "expected type", "{ x }"},
      {"mut u8", "expected type", "mut u8"},
      {"1", "expected type", "1"},
      {"Vec<u8", "unexpected end of input, expected `,` or `>`", ""},
      {"Vec<u8 u16>", "expected `,` or `>`", "u16>"},
      {"Vec<,>", "expected type", ",>"},
      {"*u8", "expected `const` or `mut`", "u8"},
      {"&'a", "unexpected end of input, expected type", ""},
      {"(u8 u16)", "unexpected token, expected `)`", "u16)"},
      {"(u8, u16 u32)", "unexpected token, expected `)`", "u32)"},
      {"[u8 4]", "unexpected token, expected `]`", "4]"},
      {"[u8; 3 4]", "unexpected token, expected `]`", "4]"},
      {"[u8; ]", "unexpected end of input, expected an expression", "]"},
      {"[]", "unexpected end of input, expected type", "]"},
      {"impl", "unexpected end of input, expected a trait bound", ""},
      {"impl ,", "expected a trait bound", ","},
      {"dyn + A", "expected a trait bound", "+ A"},
      {"a::", "unexpected end of input, expected identifier", ""},
      {"a::+", "expected identifier", "+"},
      {"<T as Tr>", "expected `::`", ""},
      {"<T Tr>::X", "expected `>`", "Tr>::X"},
      {"fn", "unexpected end of input, expected parentheses", ""},
      {"extern \"C\" u8", "expected `fn`", "u8"},
      {"Fn(u8 u16)", "unexpected token, expected `)`", "u16)"},
      {"Fn() ->", "unexpected end of input, expected type", ""},
      {"impl Trait<Item = >", "expected type", ">"},
  };
  for (const Refused& c : cases) expect_refused("type", c);
}

// Input nested thousands deep has to come back as an ordinary error, because following every level
// by recursion could exhaust the stack. The repeat counts only do their work while they exceed
// kMaxNesting, so raising that limit far enough means raising them too.
TEST(GrammarType, DeepNestingIsRefusedNotFollowed) {
  // Built from the constant, so a changed limit does not break the expected wording.
  const std::string message =
      "this item nests its syntax more than " + std::to_string(syntax::kMaxNesting) + " levels deep";
  {
    Outcome o = run("type", repeat("&", 10000) + "u8");
    // Must be an ASSERT: the next line dereferences the error, which is empty if the parse
    // succeeded.
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->message, message);
  }
  {
    Outcome o = run("type", repeat("&&", 5000) + "u8");
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->message, message);
  }
  {
    // Every opener is matched by a closer, so depth is the only thing left to object to.
    Outcome o = run("type", repeat("(", 3000) + "u8" + repeat(")", 3000));
    ASSERT_TRUE(o.error);
    // Only the tail of the message is pinned for round and square brackets; the words before it
    // may differ from `message`.
    EXPECT_NE(o.error->message.find("levels deep"), std::string::npos) << o.error->message;
  }
  {
    // Here the depth comes from generic arguments, with 2000 types each inside the argument list
    // of the one before.
    Outcome o = run("type", repeat("Vec<", 2000) + "u8" + repeat(">", 2000));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->message, message);
  }
  {
    Outcome o = run("type", repeat("[", 3000) + "u8" + repeat("]", 3000));
    ASSERT_TRUE(o.error);
    EXPECT_NE(o.error->message.find("levels deep"), std::string::npos) << o.error->message;
  }
  // Realistic depth is well inside the limit.
  Outcome o = run("type", repeat("Vec<", 30) + "u8" + repeat(">", 30));
  // The streamed message is evaluated only when the check fails, and then an error is present, so
  // the dereference is not reached on success.
  EXPECT_FALSE(o.error) << o.error->message;
}

}  // namespace
}  // namespace vornic::syntax::grammar_probe
