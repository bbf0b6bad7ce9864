// Bounds, generic parameters, where clauses and generic arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/test_host.hpp"
#include "tests/unit/grammar_probe.hpp"

namespace vornic::syntax::grammar_probe {
namespace {

// An empty list and a trailing `+` are both valid. The list stops before a token that cannot
// continue it, so the `>` in `Clone>` is left for the enclosing angle list. An `=` inside angle
// brackets belongs to the bound, as in `Iterator<Item = u8>`, but the one in `Clone = u8` is left
// over, which lets a default follow.
TEST(GrammarBounds, AcceptsBoundLists) {
  const Accepted cases[] = {
      {"Trait", ""},
      {"?Sized", ""},
      {"~const Trait", ""},
      {"const Trait", ""},
      {"[const] Trait", ""},
      {"!Send", ""},
      {"'a", ""},
      {"for<'a> Trait<'a>", ""},
      {"(Trait)", ""},
      {"(?Sized)", ""},
      {"use<'a, T>", ""},
      {"async Fn()", ""},
      {"async FnMut(u8) -> u8", ""},
      {"Clone + 'a + ?Sized + for<'b> Fn(&'b u8)", ""},
      {"Fn(u8) -> u8 + Send", ""},
      {"Clone +", ""},
      {"", ""},
      {"::a::Trait<T>", ""},
      {"Clone + Send, T", ", T"},
      {"Clone = u8", "= u8"},
      {"Iterator<Item = u8> {}", "{}"},
      {"Clone>", ">"},
  };
  for (const Accepted& c : cases) expect_accepted("bounds", c);
}

// Once a modifier has been read a trait must follow: `Clone +` is accepted, yet `Clone + ?` is
// refused. Empty parentheses fail inside the group, so the error sits on the `)`.
TEST(GrammarBounds, RefusesBrokenBounds) {
  const Refused cases[] = {
      {"()", "unexpected end of input, expected a trait bound", ")"},
      {"~", "unexpected end of input, expected a trait bound", ""},
      {"?", "unexpected end of input, expected a trait bound", ""},
      {"Clone + ?", "unexpected end of input, expected a trait bound", ""},
      {"Vec<", "unexpected end of input, expected type", ""},
  };
  for (const Refused& c : cases) expect_refused("bounds", c);
}

// ---- Generic parameters and where clauses -----------------------------------

TEST(GrammarGenerics, FillsParametersWithKindsRangesAndCommas) {
  // Each item is a kind word followed by the source text it covers, which is why a const parameter
  // reads `const const N: usize`: first the kind, then the keyword. Commas are items too. The `lt`
  // and `gt` of the list come last, although `<` is read first.
  struct Case {
    std::string source;
    std::vector<std::string> items;
    std::string rest;
  };
  // Closing brackets that touch are shared out one at a time. In `<T: Into<Vec<u8>>>(x)` the first
  // `>` closes `Vec`, the second `Into` and the third the parameter list, leaving `(x)`. A
  // trailing comma is kept, so `<T,>` gives the type, a comma, `lt` and `gt`.
  const Case cases[] = {
      {"<'a: 'b + 'c, T: Clone + 'a = Default, const N: usize = 3, #[attr] U>",
       {"lifetime 'a: 'b + 'c", "comma", "type T: Clone + 'a = Default", "comma", "const const N: usize = 3", "comma",
        "type #[attr] U", "lt", "gt"},
       ""},
      {"<>", {"lt", "gt"}, ""},
      {"<T,>", {"type T", "comma", "lt", "gt"}, ""},
      {"<T> (x)", {"type T", "lt", "gt"}, "(x)"},
      {"<T: Iterator<Item = u8>>", {"type T: Iterator<Item = u8>", "lt", "gt"}, ""},
      {"<T: Into<Vec<u8>>>(x)", {"type T: Into<Vec<u8>>", "lt", "gt"}, "(x)"},
      {"<const N: usize = { 1 + 2 }>", {"const const N: usize = { 1 + 2 }", "lt", "gt"}, ""},
      {"<const N: i32 = -1, const C: char = 'x'>",
       {"const const N: i32 = -1", "comma", "const const C: char = 'x'", "lt", "gt"},
       ""},
      {"<'a, 'b: 'a>", {"lifetime 'a", "comma", "lifetime 'b: 'a", "lt", "gt"}, ""},
      {"<T: ?Sized>", {"type T: ?Sized", "lt", "gt"}, ""},
      {"<T = Vec<u8>>", {"type T = Vec<u8>", "lt", "gt"}, ""},
      {"<F: Fn(u8) -> u8>", {"type F: Fn(u8) -> u8", "lt", "gt"}, ""},
      {"<F: for<'a> Fn(&'a u8) -> &'a u8 + Send>", {"type F: for<'a> Fn(&'a u8) -> &'a u8 + Send", "lt", "gt"}, ""},
      {"<T:, 'a:>", {"type T:", "comma", "lifetime 'a:", "lt", "gt"}, ""},
      {"<T: Clone +>", {"type T: Clone +", "lt", "gt"}, ""},
      {"<r#type>", {"type r#type", "lt", "gt"}, ""},
  };
  for (const Case& c : cases) {
    Outcome o = run("generics", c.source);
    ASSERT_FALSE(o.error) << c.source << ": " << o.error->message;
    // The vectors are compared in order, so a parameter and its comma may not change places.
    EXPECT_EQ(o.items, c.items) << c.source;
    EXPECT_EQ(o.rest, c.rest) << c.source;
  }
  // Nothing to do when there are no angle brackets.
  Outcome o = run("generics", "(x: u8)");
  ASSERT_FALSE(o.error);
  // Not even `lt` and `gt` are recorded, which tells an absent list from the empty `<>`. A caller
  // can therefore apply the rule whether or not a list is there.
  EXPECT_TRUE(o.items.empty());
  EXPECT_EQ(o.rest, "(x: u8)");
}

// The message lists what could still come at that point. At the start of a parameter `>` is among
// the choices, but after an attribute it is not, because `<#[a]>` leaves the attribute with
// nothing to belong to. `::` does not count as the `:` of a const parameter.
TEST(GrammarGenerics, RefusesBrokenParameters) {
  const Refused cases[] = {
      {"<T", "unexpected end of input, expected `,` or `>`", ""},
      {"<T U>", "expected `,` or `>`", "U>"},
      {"<1>", "expected one of: lifetime, `const`, identifier, `>`", "1>"},
      {"<fn>", "expected one of: lifetime, `const`, identifier, `>`", "fn>"},
      {"<const 1: u8>", "expected identifier", "1: u8>"},
      {"<const N>", "expected `:`", ">"},
      {"<const N::X>", "expected `:`", "::X>"},
      {"<const N: >", "expected type", ">"},
      {"<T: Clone = >", "expected type", ">"},
      {"<#[a]>", "expected one of: lifetime, `const`, identifier", ">"},
      {"<# T>", "expected square brackets", "T>"},
  };
  for (const Refused& c : cases) expect_refused("generics", c);
}

// The clause ends without an error before `{`, `;` or any token that cannot go on with it. A
// missing comma is one such end: `where T: Clone U {}` leaves `U {}` for the caller to judge. A
// trailing comma belongs to the clause.
TEST(GrammarWhere, ReadsPredicatesUpToTheBody) {
  // The whole clause comes back as one item, its kind word followed by its text, hence the doubled
  // `where where` in the expected strings.
  struct Case {
    std::string source;
    std::string clause;
    std::string rest;
  };
  const Case cases[] = {
      {"where T: Clone, 'a: 'b, for<'x> F: Fn(&'x u8), Vec<T>: Debug, {}",
       "where where T: Clone, 'a: 'b, for<'x> F: Fn(&'x u8), Vec<T>: Debug,", "{}"},
      {"where {}", "where where", "{}"},
      {"where", "where where", ""},
      {"where T: Iterator<Item = u8> {}", "where where T: Iterator<Item = u8>", "{}"},
      {"where T::Assoc: Clone {}", "where where T::Assoc: Clone", "{}"},
      {"where <T as Tr>::X: Y, [T; N]: Sized, &'a T: Copy {}",
       "where where <T as Tr>::X: Y, [T; N]: Sized, &'a T: Copy", "{}"},
      {"where T: A + B;", "where where T: A + B", ";"},
      {"where T:, U: {}", "where where T:, U:", "{}"},
      {"where Self: Sized", "where where Self: Sized", ""},
      {"where 'a: 'b + 'c {}", "where where 'a: 'b + 'c", "{}"},
      {"where T: Clone U {}", "where where T: Clone", "U {}"},
      {"where T: Fn() -> u8 + Send {}", "where where T: Fn() -> u8 + Send", "{}"},
      {"where T: 'static + ?Sized, {}", "where where T: 'static + ?Sized,", "{}"},
  };
  for (const Case& c : cases) {
    Outcome o = run("where", c.source);
    ASSERT_FALSE(o.error) << c.source << ": " << o.error->message;
    // Must stop the test on a mismatch, because the next line indexes the first item.
    ASSERT_EQ(o.items.size(), 1u) << c.source;
    EXPECT_EQ(o.items[0], c.clause) << c.source;
    EXPECT_EQ(o.rest, c.rest) << c.source;
  }
  // A predicate that has begun has to be completed: a type or lifetime needs its `:`, and a
  // `for<'a>` needs a type after it. Bounds after the `:` may be empty, as `where T:, U: {}` above
  // shows.
  const Refused refused[] = {
      {"where T {}", "expected `:`", "{}"},
      {"where 'a {}", "expected `:`", "{}"},
      {"where 'a::b {}", "expected `:`", "::b {}"},
      {"where (u8)::x {}", "expected `:`", "::x {}"},
      {"where T: Clone, for<'a> {}", "expected type", "{}"},
  };
  for (const Refused& c : refused) expect_refused("where", c);
}

// ---- Generic arguments ------------------------------------------------------

TEST(GrammarAngleArgs, SplitsArguments) {
  // A lifetime standing alone has its own kind, while types, constants, bindings and constraints
  // are all `arg`. Anything after the lifetime changes that: `'a + Trait` is a type and so an
  // `arg`.
  struct Case {
    std::string source;
    std::vector<std::string> items;
    std::string rest;
  };
  // A leading `::` is recorded first as `colon2`. Of the three closers in `<Vec<u8>>>` one ends
  // `Vec`, one ends the list and the last is left unread. The opening `<<` in `<<T as Tr>::X>` is
  // divided in the same way, into the list's own bracket and the start of a qualified path.
  const Case cases[] = {
      {"<'a, T, 3, Item = u8, Assoc: Clone>",
       {"lifetime 'a", "comma", "arg T", "comma", "arg 3", "comma", "arg Item = u8", "comma", "arg Assoc: Clone", "lt",
        "gt"},
       ""},
      {"::<u8>", {"colon2", "arg u8", "lt", "gt"}, ""},
      {"<>", {"lt", "gt"}, ""},
      {"<T,>::x", {"arg T", "comma", "lt", "gt"}, "::x"},
      {"<Vec<u8>>>", {"arg Vec<u8>", "lt", "gt"}, ">"},
      {"<'a + Trait, 'b>", {"arg 'a + Trait", "comma", "lifetime 'b", "lt", "gt"}, ""},
      {"<{ N + 1 }, -2, 'c'>", {"arg { N + 1 }", "comma", "arg -2", "comma", "arg 'c'", "lt", "gt"}, ""},
      {"<<T as Tr>::X>", {"arg <T as Tr>::X", "lt", "gt"}, ""},
  };
  for (const Case& c : cases) {
    Outcome o = run("angle", c.source);
    ASSERT_FALSE(o.error) << c.source << ": " << o.error->message;
    EXPECT_EQ(o.items, c.items) << c.source;
    EXPECT_EQ(o.rest, c.rest) << c.source;
  }
  // Here the opening bracket is required: `x` is an error, whereas the rule for generic parameters
  // accepts a source without one and records nothing.
  const Refused refused[] = {
      {"<T", "unexpected end of input, expected `,` or `>`", ""},
      {"x", "expected `<`", "x"},
      {"<T U>", "expected `,` or `>`", "U>"},
  };
  for (const Refused& c : refused) expect_refused("angle", c);
}

}  // namespace
}  // namespace vornic::syntax::grammar_probe
