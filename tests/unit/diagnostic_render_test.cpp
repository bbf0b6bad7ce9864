// Diagnostics as tokens, checked where rustc cannot show them: the exact
// trees of a rendering and their spans, rendering on another thread, more
// than one message, an error appended after the input, and where the
// parser's refusals point.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/tokens/token_tree.hpp"
#include "src/lib/macro_table.hpp"
#include "src/lib/refusal_output.hpp"
#include "syntax/parse/parse_stream.hpp"
#include "syntax/parse/token_buffer.hpp"
#include "syntax/print/compile_error.hpp"
#include "syntax/print/printer.hpp"
#include "tests/host/run_entry.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic {
namespace {

using testhost::FlatToken;
using testhost::TestHost;

// What the macro under test does with its item; set by each test.
std::function<host::TokenStream(host::TokenStream)> g_macro;

// The entry is built from a function named at compile time, so each test's behaviour has to come
// in through the global. The arguments stream is ignored. `g_macro` must be set before the call,
// because an empty std::function throws when it is called.
host::TokenStream run_macro(host::TokenStream, host::TokenStream item) { return g_macro(std::move(item)); }

struct Rendered {
  std::vector<FlatToken> tokens;
  std::string output;
};

// Runs the current macro on the item and reads the result back in two forms. The checks are
// EXPECTs because gtest's ASSERT macros cannot be used in a function that returns a value. The
// result stream is not released here.
Rendered call(TestHost& host, std::string_view item) {
  auto reply = host.call(&testhost::run_entry_of<&run_macro>, host.empty_stream(), host.stream_from_source(item));
  EXPECT_TRUE(reply.ok) << reply.panic_text.value_or("");
  EXPECT_TRUE(host.errors().empty()) << (host.errors().empty() ? "" : host.errors().front());
  // A macro that returned no stream gives an empty Rendered, so the callers' size and text checks
  // fail instead of this dereference.
  if (!reply.stream) return {};
  return {host.flatten(*reply.stream), host.to_source(*reply.stream)};
}

// Texts and span positions of the tokens, `text@where`.
std::vector<std::string> wheres(const std::vector<FlatToken>& tokens) {
  std::vector<std::string> out;
  for (const FlatToken& t : tokens) {
    std::string text = t.text;
    // An opening delimiter also shows the group's whole span, ahead of its own: `{@1:3/open@1:3`
    // has both at 1:3.
    if (t.kind == FlatToken::Kind::Open) text += "@" + t.entire_where + "/open";
    out.push_back(text + "@" + t.where);
  }
  return out;
}

// Spans the diagnostic over the printed trees of the item's top level.
syntax::Diagnostic spanning_item(syntax::TokenBuffer& buffer, std::string message) {
  // The range is not given directly: it comes from the trees the callback prints, here the whole
  // top level. An item without trees prints nothing, which leaves no tree to take a place from.
  return syntax::diagnostic_spanning(
      [&](syntax::TokenSink& sink) {
        syntax::print_range(buffer, syntax::TokenRange{buffer.root().begin, buffer.root().end}, sink);
      },
      Text(message));
}

TEST(DiagnosticRender, EightTreesFromTheFirstToTheLastTreeOfTheNode) {
  TestHost host;
  g_macro = [](host::TokenStream item) {
    syntax::TokenBuffer buffer(std::move(item), host::Span::call_site());
    return syntax::render_compile_error(spanning_item(buffer, "msg"));
  };
  //                  1  4
  Rendered r = call(host, "a (b)");
  EXPECT_EQ(r.output, ":: core :: compile_error ! {\"msg\"}");
  // Trees 1 to 7 at the identifier; the braces (open, close and whole span)
  // and the literal at the whole span of the parenthesis group.
  const std::vector<std::string> expected = {
      ":@1:1", ":@1:1",          "core@1:1",    ":@1:1", ":@1:1", "compile_error@1:1",
      "!@1:1", "{@1:3/open@1:3", "\"msg\"@1:3", "}@1:3"};
  EXPECT_EQ(wheres(r.tokens), expected);
  // Eight trees make ten tokens: seven before the braces, then the opening, the literal and the
  // closing.
  ASSERT_EQ(r.tokens.size(), 10u);
  // The first colon of each pair must be joint and the second not; otherwise the two would not
  // read as a path separator.
  EXPECT_TRUE(r.tokens[0].joint);
  EXPECT_FALSE(r.tokens[1].joint);
  EXPECT_TRUE(r.tokens[3].joint);
  EXPECT_FALSE(r.tokens[4].joint);
  EXPECT_FALSE(r.tokens[6].joint);
}

TEST(DiagnosticRender, AnEmptyNodeGetsTheCallSiteEverywhere) {
  TestHost host;
  g_macro = [](host::TokenStream item) {
    syntax::TokenBuffer buffer(std::move(item), host::Span::call_site());
    return syntax::render_compile_error(spanning_item(buffer, "empty"));
  };
  Rendered r = call(host, "");
  for (const std::string& w : wheres(r.tokens)) EXPECT_NE(w.find("@call_site"), std::string::npos) << w;
  // Needed beside the loop, which would also pass if there were no tokens at all.
  EXPECT_EQ(r.tokens.size(), 10u);
}

TEST(DiagnosticRender, OnAnotherThreadTheRangeFallsBackToTheCallSite) {
  TestHost host;
  g_macro = [](host::TokenStream item) {
    List<host::TokenTree> trees = std::move(item).into_trees();
    host::Span s = host::span_of(trees.front());
    std::optional<syntax::Diagnostic> made;
    // The span is taken on the macro's thread, but the diagnostic is made on another one and
    // rendered back here. Joining at once means `made` is written before it is read.
    std::thread([&] { made.emplace(syntax::diagnostic_at(s, "elsewhere")); }).join();
    return syntax::render_compile_error(*made);
  };
  Rendered r = call(host, "x");
  ASSERT_EQ(r.tokens.size(), 10u);
  for (const std::string& w : wheres(r.tokens)) EXPECT_NE(w.find("@call_site"), std::string::npos) << w;
}

TEST(DiagnosticRender, TwoMessagesRenderSixteenTopLevelTreesInOrder) {
  TestHost host;
  g_macro = [](host::TokenStream item) {
    List<host::TokenTree> trees = std::move(item).into_trees();
    syntax::Diagnostic d = syntax::diagnostic_at(host::span_of(trees[0]), "first");
    // Appending keeps both messages in one diagnostic, each with its own span.
    d.append(syntax::diagnostic_at(host::span_of(trees[1]), "second"));
    return syntax::render_compile_error(d);
  };
  Rendered r = call(host, "a b");
  EXPECT_EQ(r.output, ":: core :: compile_error ! {\"first\"} :: core :: compile_error ! {\"second\"}");
  std::vector<std::string> w = wheres(r.tokens);
  // Ten flattened tokens for each message, so index 10 is the first colon of the second one,
  // placed at `b`.
  ASSERT_EQ(w.size(), 20u);
  EXPECT_EQ(w[0], ":@1:1");
  EXPECT_EQ(w[10], ":@1:3");
}

TEST(DiagnosticRender, TheMessageLiteralIsEscapedAsRustPrintsStrings) {
  TestHost host;
  g_macro = [](host::TokenStream) {
    return syntax::render_compile_error(
        syntax::diagnostic_at(host::Span::call_site(), "q\" b\\ '\n\x07\x7f \u00e9\u00a0e\u0301"));
  };
  Rendered r = call(host, "");
  EXPECT_EQ(r.output, ":: core :: compile_error ! {\"q\\\" b\\\\ '\\n\\u{7}\\u{7f} \u00e9\\u{a0}e\\u{301}\"}");
}

TEST(DiagnosticRender, AnAppendedErrorKeepsTheInputFirstAndAddsTheTreesAtTheTopLevel) {
  TestHost host;
  g_macro = [](host::TokenStream item) {
    return lib::append_compile_error(std::move(item), syntax::diagnostic_at(host::Span::call_site(), "after"));
  };
  Rendered r = call(host, "struct S { a: u8 }");
  EXPECT_EQ(r.output, "struct S {a : u8} :: core :: compile_error ! {\"after\"}");
  // Depth 0 shows that the last closing brace belongs to a top-level group, so the error was not
  // put inside the struct's braces.
  EXPECT_EQ(r.tokens.back().depth, 0);
  // The same macro and host again with an empty item: the error then stands alone.
  EXPECT_EQ(call(host, "").output, ":: core :: compile_error ! {\"after\"}");
}

TEST(DiagnosticRender, APunctuationSequenceAtTheEndTakesTheScopeSpanWithoutPrefix) {
  TestHost host;
  g_macro = [](host::TokenStream item) {
    syntax::TokenBuffer buffer(std::move(item), host::Span::call_site());
    syntax::ParseState state;
    syntax::ParseStream top(buffer, buffer.root(), state);
    top.bump();  // `a`
    // The inner `bump` takes the group off the top level and `enter` opens a stream over its
    // contents. `top` and `inner` work with the same `state`, so a refusal in the group can be
    // read from it afterwards.
    Optional<syntax::ParseStream> inner = top.enter(top.bump());
    inner->bump();  // `b`
    // The group has nothing left after `b`. The refusal is stored in `state.error`, which the next
    // line dereferences, so this check must hold. Its text has no `unexpected end of input` in
    // front, unlike the refusals in the table below.
    EXPECT_FALSE(inner->expect_punct("::"));
    return syntax::render_compile_error(*state.error);
  };
  //                        1 3 5
  Rendered r = call(host, "a (b)");
  EXPECT_EQ(r.output, ":: core :: compile_error ! {\"expected `::`\"}");
  EXPECT_EQ(wheres(r.tokens).front(), ":@1:5");  // the closing parenthesis
}

// Where the parser's refusals point, through `main`.
struct Placed {
  // The expected positions are those of the first and last span of the one error. They are equal
  // in each row, as each refusal points at a single tree, delimiter or the call site.
  const char* item;
  const char* message;
  const char* start;
  const char* end;
};

TEST(DiagnosticRender, ParserRefusalsPointWhereTheirScopeSays) {
  const std::vector<Placed> cases = {
      // The item stream runs out: the call site.
      {"", "unexpected end of input, expected `fn`", "call_site", "call_site"},
      {"async", "unexpected end of input, expected `fn`", "call_site", "call_site"},
      // The content of a group runs out: its closing delimiter.
      {"async fn f() { #! }", "unexpected end of input, expected square brackets", "1:19", "1:19"},
      // A tree left inside a group wins over one left at the top level.
      {"#[a(b) c] async fn f() {} x", "unexpected token, expected `]`", "1:8", "1:8"},
      {"async fn f(x: (u8 u8)) {} x", "unexpected token, expected `)`", "1:19", "1:19"},
      {"async fn f() {} x", "unexpected token", "1:17", "1:17"},
      {"async fn f() {} (x)", "unexpected token", "1:17", "1:17"},
  };
  for (const Placed& c : cases) {
    // A new host for each case keeps errors, handles and leaks from one row out of the next.
    TestHost host;
    auto e = host.expand(&vornic_run_main, "", c.item);
    // Stops before the indexing below if there is no error, or more than one, and shows what was
    // produced instead.
    ASSERT_EQ(e.compile_errors.size(), 1u) << c.item << " -> " << e.output;
    EXPECT_EQ(e.compile_errors[0].message, c.message) << c.item;
    EXPECT_EQ(e.compile_errors[0].start_where, c.start) << c.item;
    EXPECT_EQ(e.compile_errors[0].end_where, c.end) << c.item;
    // A refused parse has to give back its streams just as a successful one does.
    EXPECT_TRUE(e.leaks.empty()) << c.item;
  }
}

}  // namespace
}  // namespace vornic
