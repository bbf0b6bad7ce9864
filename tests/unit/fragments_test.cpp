// Items and arguments holding `macro_rules!` fragments, which arrive as
// invisible groups around their tokens: every place of a signature or an
// attribute reads through them, printing keeps each group with its tokens
// and their spans, and deep nests of them are refused, not followed.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "src/lib/macro_table.hpp"
#include "syntax/parse/parse_stream.hpp"
#include "tests/host/test_host.hpp"
#include "tests/unit/small_stack.hpp"

namespace vornic {
namespace {

using testhost::FlatToken;
using testhost::TestHost;

constexpr std::string_view kOpen = "\u27e6";   // ⟦
constexpr std::string_view kClose = "\u27e7";  // ⟧

// The tokens as text, invisible groups shown as ⟦ ⟧.
std::string shown(const std::vector<FlatToken>& tokens) {
  std::string out;
  for (const FlatToken& t : tokens) {
    if (!out.empty()) out += ' ';
    if (t.kind == FlatToken::Kind::Open && t.text.empty())
      out += kOpen;
    else if (t.kind == FlatToken::Kind::Close && t.text.empty())
      out += kClose;
    else
      out += t.text;
  }
  return out;
}

struct Result {
  std::string output;  // shown()
  std::vector<FlatToken> tokens;
  std::vector<testhost::CompileError> errors;
  std::size_t live_after = 0;  // streams left once the output is released
  std::vector<std::string> protocol;
};

Result expand(testhost::RunEntry entry, std::string_view arguments, std::string_view item) {
  TestHost host;
  std::uint32_t a = host.stream_from_marked_source(arguments, TestHost::kArgumentsFile);
  std::uint32_t i = host.stream_from_marked_source(item, TestHost::kMainFile);
  testhost::Reply reply = host.call(entry, a, i);
  Result r;
  if (reply.ok && reply.stream) {
    r.tokens = host.flatten(*reply.stream);
    r.output = shown(r.tokens);
    r.errors = host.compile_errors(*reply.stream);
    host.release(*reply.stream);
  }
  r.live_after = host.live_streams();
  r.protocol = host.errors();
  return r;
}

constexpr std::string_view kCall = "{ < : : vornic_rt : : System > : : new ( ) . block_on ( async move { } ) }";

// The output printed before the blocking body that the expansion adds.
std::string signature_of(const Result& r) {
  std::size_t at = r.output.find(kCall);
  return at == std::string::npos ? "(no added body: " + r.output + ")" : r.output.substr(0, at - 1);
}

TEST(Fragments, EveryPlaceOfASignatureReadsThroughThem) {
  struct Case {
    const char* item;
    const char* printed;  // the signature, as printed
  };
  const Case cases[] = {
      // `$l:lifetime` in generics, references, self forms, binders, bounds,
      // generic arguments and where clauses.
      {"async fn f<⟦'a⟧, ⟦'b⟧: ⟦'a⟧, T: ⟦'a⟧>(x: &⟦'a⟧ T) -> &⟦'a⟧ T where ⟦'b⟧: ⟦'a⟧ {}",
       "fn f < ⟦ ' a ⟧ , ⟦ ' b ⟧ : ⟦ ' a ⟧ , T : ⟦ ' a ⟧ > ( x : & ⟦ ' a ⟧ T ) - > & ⟦ ' a ⟧ T where ⟦ ' b ⟧ : "
       "⟦ ' a ⟧"},
      {"async fn f<⟦'a⟧>(&⟦'a⟧ self) {}", "fn f < ⟦ ' a ⟧ > ( & ⟦ ' a ⟧ self )"},
      {"async fn f<⟦'a⟧>(&⟦'a⟧ mut self, x: Cow<⟦'a⟧, str>) {}",
       "fn f < ⟦ ' a ⟧ > ( & ⟦ ' a ⟧ mut self , x : Cow < ⟦ ' a ⟧ , str > )"},
      {"async fn f(g: for<⟦'a⟧> fn(&⟦'a⟧ u8)) where for<⟦'a⟧> &⟦'a⟧ u8: Copy {}",
       "fn f ( g : for < ⟦ ' a ⟧ > fn ( & ⟦ ' a ⟧ u8 ) ) where for < ⟦ ' a ⟧ > & ⟦ ' a ⟧ u8 : Copy"},
      {"async fn f(x: Box<dyn A + ⟦'a⟧>) -> impl B + use<⟦'a⟧> {}",
       "fn f ( x : Box < dyn A + ⟦ ' a ⟧ > ) - > impl B + use < ⟦ ' a ⟧ >"},
      // `$abi:literal` and other literals.
      {"pub async extern ⟦\"C\"⟧ fn f(x: [u8; ⟦3⟧], y: N<⟦3⟧>, z: N<-⟦3⟧>) {}",
       "pub extern ⟦ \"C\" ⟧ fn f ( x : [ u8 ; ⟦ 3 ⟧ ] , y : N < ⟦ 3 ⟧ > , z : N < - ⟦ 3 ⟧ > )"},
      {"async unsafe extern ⟦⟦\"C\"⟧⟧ fn f() {}", "unsafe extern ⟦ ⟦ \"C\" ⟧ ⟧ fn f ( )"},
      // `$p:path` and `$t:ty` as types, bounds and qualified paths.
      {"async fn f<T: ⟦a::B⟧>(x: ⟦a::C⟧, y: <T as ⟦a::B⟧>::O, z: impl ⟦a::B⟧) -> ⟦Vec<u8>⟧ {}",
       "fn f < T : ⟦ a : : B ⟧ > ( x : ⟦ a : : C ⟧ , y : < T as ⟦ a : : B ⟧ > : : O , z : impl ⟦ a : : B ⟧ ) - > "
       "⟦ Vec < u8 > ⟧"},
      // `$pat:pat`, `$vis:vis` and `$e:expr`.
      {"⟦pub(crate)⟧ async fn f(⟦(a, b)⟧: ⟦(u8, u8)⟧, c: [u8; ⟦1 + 2⟧]) {}",
       "⟦ pub ( crate ) ⟧ fn f ( ⟦ ( a , b ) ⟧ : ⟦ ( u8 , u8 ) ⟧ , c : [ u8 ; ⟦ 1 + 2 ⟧ ] )"},
      // `$b:block`, also as an arm of an `if` in an array length, and after a where clause.
      {"async fn f(x: [u8; if true ⟦{ 1 }⟧ else { 2 }]) where u8: Copy ⟦{}⟧",
       "fn f ( x : [ u8 ; if true ⟦ { 1 } ⟧ else { 2 } ] ) where u8 : Copy"},
  };
  for (const Case& c : cases) {
    Result r = expand(&vornic_run_main, "", c.item);
    EXPECT_TRUE(r.errors.empty()) << c.item << ": " << (r.errors.empty() ? "" : r.errors[0].message);
    EXPECT_EQ(signature_of(r), c.printed) << c.item;
    EXPECT_EQ(r.live_after, 0u) << c.item;
    EXPECT_TRUE(r.protocol.empty()) << c.item;
  }
}

TEST(Fragments, PrintedGroupsKeepTheirTokensAndSpans) {
  // Every token printed from the input keeps its span, those inside the
  // invisible groups too; a group opens at its whole span.
  TestHost host;
  std::uint32_t a = host.empty_stream();
  std::uint32_t i = host.stream_from_marked_source("async fn f<⟦'a⟧>(x: &⟦'a⟧ str) -> ⟦&'a str⟧ { x }");
  std::vector<FlatToken> in = host.flatten(i);
  testhost::Reply reply = host.call(&vornic_run_main, a, i);
  ASSERT_TRUE(reply.ok && reply.stream);
  std::vector<FlatToken> out = host.flatten(*reply.stream);
  auto where = [](const std::vector<FlatToken>& tokens, std::size_t from, std::size_t to) {
    std::vector<std::string> w;
    for (std::size_t k = from; k < to; ++k)
      if (tokens[k].kind != FlatToken::Kind::Close)
        w.push_back(tokens[k].text + "@" +
                    (tokens[k].kind == FlatToken::Kind::Open ? tokens[k].entire_where : tokens[k].where));
    return w;
  };
  // The input's signature without `async`, up to the body's brace.
  std::size_t in_end = 0, out_end = 0;
  while (!(in[in_end].kind == FlatToken::Kind::Open && in[in_end].text == "{")) ++in_end;
  while (!(out[out_end].kind == FlatToken::Kind::Open && out[out_end].text == "{")) ++out_end;
  EXPECT_EQ(where(out, 0, out_end), where(in, 1, in_end));
}

TEST(Fragments, AttributesReadThroughPathAndMetaFragments) {
  struct Case {
    testhost::RunEntry entry;
    const char* item;
    const char* printed;
  };
  const Case cases[] = {
      {&vornic_run_main, "#[⟦allow⟧(unused)] #[⟦doc⟧ = \"x\"] #[⟦a::b⟧] async fn f() {}",
       "# [ ⟦ allow ⟧ ( unused ) ] # [ ⟦ doc ⟧ = \"x\" ] # [ ⟦ a : : b ⟧ ] fn f ( )"},
      {&vornic_run_main, "#[⟦⟦inline⟧⟧] #[doc = ⟦\"x\"⟧] async fn f() { #![⟦allow(unused)⟧] }",
       "# [ ⟦ ⟦ inline ⟧ ⟧ ] # [ doc = ⟦ \"x\" ⟧ ] # [ ⟦ allow ( unused ) ⟧ ] fn f ( )"},
      // A `test` attribute named through a fragment is the function's own.
      {&vornic_run_test, "#[⟦test⟧] async fn t() {}", "# [ ⟦ test ⟧ ] fn t ( )"},
      {&vornic_run_test, "#[⟦⟦test⟧⟧] async fn t() {}", "# [ ⟦ ⟦ test ⟧ ⟧ ] fn t ( )"},
      {&vornic_run_test, "async fn t() { #![⟦test⟧] }", "# [ ⟦ test ⟧ ] fn t ( )"},
  };
  for (const Case& c : cases) {
    Result r = expand(c.entry, "", c.item);
    EXPECT_TRUE(r.errors.empty()) << c.item << ": " << (r.errors.empty() ? "" : r.errors[0].message);
    std::string printed = r.output.substr(0, r.output.find(" {"));
    EXPECT_EQ(printed, c.printed) << c.item;
  }
}

TEST(Fragments, ArgumentsReadThroughLiteralKeyAndMetaFragments) {
  // `$s:literal`, `$k:path` and `$m:meta` (the whole argument, `system = "a::B"`),
  // nested in further fragments too.
  for (const char* arguments :
       {"system = ⟦\"a::B\"⟧", "⟦system⟧ = \"a::B\"", "⟦system⟧ = ⟦⟦\"a::B\"⟧⟧,", "⟦system = \"a::B\"⟧",
        "⟦⟦system = \"a::B\"⟧⟧,", "⟦⟦system⟧ = ⟦\"a::B\"⟧⟧", "⟦system = \"c::D\"⟧, ⟦system = \"a::B\"⟧"}) {
    for (testhost::RunEntry entry : {&vornic_run_main, &vornic_run_test}) {
      Result r = expand(entry, arguments, "async fn main() {}");
      EXPECT_TRUE(r.errors.empty()) << arguments << ": " << (r.errors.empty() ? "" : r.errors[0].message);
      EXPECT_NE(r.output.find("{ < a : : B > : : new ( )"), std::string::npos) << arguments << ": " << r.output;
    }
  }
  // The argument a meta fragment holds is examined as one written out; the
  // fragment is a whole argument, so nothing may follow it.
  const std::pair<const char*, const char*> refused[] = {
      {"⟦other = \"a::B\"⟧", "Unknown attribute specified"},
      {"⟦system(\"a::B\")⟧", "Unknown attribute specified"},
      {"⟦system = \"a b\"⟧", "Expected path"},
      {"⟦system = \"a::B\"⟧ = \"c::D\"", "expected `,`"},
  };
  for (const auto& [arguments, message] : refused) {
    Result r = expand(&vornic_run_main, arguments, "async fn main() {}");
    ASSERT_EQ(r.errors.size(), 1u) << arguments << ": " << r.output;
    EXPECT_EQ(r.errors[0].message, message) << arguments;
  }
  // A `system` string that is no path is refused at the literal itself.
  TestHost host;
  std::uint32_t arguments = host.stream_from_marked_source("system = ⟦\"a b\"⟧", TestHost::kArgumentsFile);
  std::string literal_at;
  for (const FlatToken& t : host.flatten(arguments))
    if (t.kind == FlatToken::Kind::Literal) literal_at = t.where;
  testhost::Reply reply = host.call(&vornic_run_main, arguments, host.stream_from_source("async fn main() {}"));
  ASSERT_TRUE(reply.ok && reply.stream);
  std::vector<testhost::CompileError> errors = host.compile_errors(*reply.stream);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "Expected path");
  EXPECT_EQ(errors[0].start_where, literal_at);
  EXPECT_EQ(errors[0].end_where, literal_at);
}

TEST(Fragments, DeepInvisibleGroupsInAnAttributeAreRefusedAtTheLimit) {
  const int depth = 4000;
  for (bool inner : {false, true}) {
    TestHost host;
    std::uint32_t content = host.stream_from_source("test");
    for (int k = 0; k < depth; ++k) content = host.group_none(content);
    std::uint32_t bracket = host.group(host::Delimiter::Bracket, content);
    std::uint32_t item = 0;
    if (inner) {
      std::uint32_t body = host.concat(host.stream_from_source("#!"), bracket);
      item = host.concat(host.stream_from_source("async fn f()"), host.group(host::Delimiter::Brace, body));
    } else {
      item =
          host.concat(host.concat(host.stream_from_source("#"), bracket), host.stream_from_source("async fn f() {}"));
    }
    testhost::Reply reply;
    testing::on_small_stack([&] { reply = host.call(&vornic_run_test, host.empty_stream(), item); });
    ASSERT_TRUE(reply.ok && reply.stream) << (inner ? "inner" : "outer");
    std::vector<testhost::CompileError> errors = host.compile_errors(*reply.stream);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message,
              "this item nests groups more than " + std::to_string(syntax::kMaxNesting) + " levels deep");
    host.release(*reply.stream);
    EXPECT_EQ(host.live_streams(), 0u);
  }
}

}  // namespace
}  // namespace vornic
