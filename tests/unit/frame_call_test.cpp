// The invocation frame, driven through the test host with macro functions of
// its own: dispatch, the reply in all its forms, the failures the frame must
// turn into failure replies, BRIDGE_STATE, the one buffer of a call, and the
// handles. The real macros appear only where the table's run entries are.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "host/call/bridge.hpp"
#include "host/call/panic.hpp"
#include "host/call/symbol.hpp"
#include "host/tokens/token_stream.hpp"
#include "host/tokens/token_tree.hpp"
#include "src/lib/macro_table.hpp"
#include "tests/host/run_entry.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic {
namespace {

using host::TokenStream;
using testhost::BufferStats;
using testhost::Method;
using testhost::Reply;
using testhost::run_entry_of;
using testhost::RunEntry;
using testhost::TestHost;

constexpr const char* kBorrowText = "procedural macro API is used while it's already in use: BorrowMutError";
constexpr const char* kOutsideText = "procedural macro API is used outside of a procedural macro";

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

// What every call must leave behind: the output stream alone (the host held
// nothing else before), no protocol error, every host buffer dropped exactly
// once through its own drop, every request made in the call's one buffer,
// and a success reply in that buffer too. (A failure that unwinds out of the
// macro takes the bridge, and the input allocation in it, down with it; the
// frame then writes the failure reply into the empty buffer of its own that
// it kept, as the compiler's own client does.)
void expect_clean(const TestHost& host, const Reply& reply) {
  EXPECT_TRUE(host.errors().empty()) << joined(host.errors());
  EXPECT_EQ(host.live_streams(), reply.stream ? 1u : 0u);
  BufferStats b = host.buffer_stats();
  EXPECT_EQ(b.live, 0u);
  EXPECT_EQ(b.drops, b.allocations);
  EXPECT_EQ(b.foreign_request_buffers, 0u);
  if (reply.ok) {
    EXPECT_TRUE(reply.reply_in_input_buffer);
  }
}

struct Inputs {
  std::uint32_t arguments;
  std::uint32_t item;
};

Inputs make_inputs(TestHost& host) {
  return {host.stream_from_source("system = \"my_rt::Rt\"", TestHost::kArgumentsFile),
          host.stream_from_source("async fn main() { work().await; }")};
}

// The text of the failure `f` raises, "<no text>" for one without text, or
// nothing when it does not fail.
template <class F>
std::optional<std::string> failure_text(F&& f) {
  try {
    f();
  } catch (const host::Panic& p) {
    return std_string(p.text.value_or("<no text>"));
  }
  return std::nullopt;
}

// Clones a stream named only by its handle, without ever releasing it.
void clone_by_handle(std::uint32_t handle) {
  TokenStream s = TokenStream::adopt(handle);
  struct Forget {
    TokenStream& s;
    ~Forget() { s.release(); }
  } forget{s};
  (void)s.clone();
}

// ---- Macro functions for the frame -------------------------------------------

TokenStream give_arguments(TokenStream arguments, TokenStream) { return arguments; }
TokenStream give_item(TokenStream, TokenStream item) { return item; }
TokenStream give_clone(TokenStream, TokenStream item) { return item.clone(); }
TokenStream give_empty(TokenStream, TokenStream) { return TokenStream(); }
TokenStream give_rebuilt(TokenStream, TokenStream item) {
  return TokenStream::from_trees(std::move(item).into_trees());
}
[[noreturn]] TokenStream fail_boom(TokenStream, TokenStream item) {
  TokenStream copy = item.clone();  // released while unwinding
  host::panic("boom");
}
[[noreturn]] TokenStream fail_int(TokenStream, TokenStream) { throw 42; }
[[noreturn]] TokenStream fail_no_text(TokenStream, TokenStream) { host::resume_unwind({}); }
[[noreturn]] TokenStream fail_std_exception(TokenStream, TokenStream) { throw std::runtime_error("not a panic"); }

// ---- Dispatch ------------------------------------------------------------------

TEST(FrameDispatch, ArgumentsFirstItemSecond) {
  struct Case {
    const char* name;
    RunEntry entry;
    bool gives_arguments;
  };
  const Case cases[] = {
      {"arguments", &run_entry_of<&give_arguments>, true},
      {"item", &run_entry_of<&give_item>, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    Inputs in = make_inputs(host);
    Reply r = host.call(c.entry, in.arguments, in.item);
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.stream);
    EXPECT_EQ(*r.stream, c.gives_arguments ? in.arguments : in.item);
    EXPECT_EQ(host.to_source(*r.stream),
              c.gives_arguments ? "system = \"my_rt::Rt\"" : "async fn main () {work () . await ;}");
    // The other input was released, once.
    EXPECT_EQ(host.request_count(), 1u);
    EXPECT_EQ(host.request_count(Method::ts_drop), 1u);
    expect_clean(host, r);
  }
}

TEST(FrameDispatch, RealRunEntriesAreDistinctAndAnswerSuccess) {
  EXPECT_NE(&vornic_run_main, &vornic_run_test);
  for (RunEntry entry : {&vornic_run_main, &vornic_run_test}) {
    SCOPED_TRACE(entry == &vornic_run_main ? "main" : "test");
    TestHost host;
    Inputs in = make_inputs(host);
    Reply r = host.call(entry, in.arguments, in.item);
    EXPECT_TRUE(r.ok) << r.panic_text.value_or("<no text>");
    expect_clean(host, r);
  }
}

// ---- Replies -------------------------------------------------------------------

TEST(FrameReply, EveryWayAMacroEnds) {
  struct Case {
    const char* name;
    RunEntry entry;
    bool ok;
    bool stream;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"a new stream", &run_entry_of<&give_clone>, true, true, std::nullopt},
      {"a rebuilt stream", &run_entry_of<&give_rebuilt>, true, true, std::nullopt},
      {"an empty stream made in the plug-in", &run_entry_of<&give_empty>, true, false, std::nullopt},
      {"failure with a text", &run_entry_of<&fail_boom>, false, false, "boom"},
      {"failure with an int", &run_entry_of<&fail_int>, false, false, std::nullopt},
      {"failure without text", &run_entry_of<&fail_no_text>, false, false, std::nullopt},
      {"failure with a std::exception", &run_entry_of<&fail_std_exception>, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    Inputs in = make_inputs(host);
    Reply r = host.call(c.entry, in.arguments, in.item);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.stream.has_value(), c.stream);
    EXPECT_EQ(r.panic_text, c.text);
    if (r.stream) {
      EXPECT_NE(*r.stream, in.item);
      EXPECT_EQ(host.to_source(*r.stream), "async fn main () {work () . await ;}");
    }
    expect_clean(host, r);
  }
}

// ---- Failures the frame turns into replies ------------------------------------

TEST(FrameFailure, HostFailureEndsTheCallWithTheHostsText) {
  struct Case {
    const char* name;
    RunEntry entry;
    Method method;
    std::size_t nth;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"clone refused", &run_entry_of<&give_clone>, Method::ts_clone, 1, "host refused the clone"},
      {"clone refused without text", &run_entry_of<&give_clone>, Method::ts_clone, 1, std::nullopt},
      {"taking apart refused", &run_entry_of<&give_rebuilt>, Method::ts_into_trees, 1, "no trees today"},
      {"building refused", &run_entry_of<&give_rebuilt>, Method::ts_concat_trees, 1, "no stream today"},
      // A release fails inside a destructor: the frame still reports it.
      {"release refused", &run_entry_of<&give_empty>, Method::ts_drop, 1, "drop refused"},
      {"second release refused", &run_entry_of<&give_empty>, Method::ts_drop, 2, "second drop refused"},
      // The same while the call ends with an output that has a handle: the
      // frame must release that output too, through the bridge.
      {"release refused, the item returned", &run_entry_of<&give_item>, Method::ts_drop, 1, "drop refused"},
      {"release refused, a clone returned", &run_entry_of<&give_clone>, Method::ts_drop, 2, "drop refused"},
      {"release refused in main", &vornic_run_main, Method::ts_drop, 1, "drop refused"},
      {"release refused in test", &vornic_run_test, Method::ts_drop, 1, "drop refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    Inputs in = make_inputs(host);
    host.fail_request(c.method, c.nth, c.text);
    Reply r = host.call(c.entry, in.arguments, in.item);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.stream);
    EXPECT_EQ(r.panic_text, c.text);
    EXPECT_GE(host.request_count(c.method), c.nth);
    expect_clean(host, r);
  }
}

bool g_macro_reached = false;
TokenStream note_reached(TokenStream, TokenStream item) {
  g_macro_reached = true;
  return item;
}

TEST(FrameFailure, ZeroHandleInTheInputs) {
  for (int zero_at : {0, 1}) {
    SCOPED_TRACE(zero_at == 0 ? "arguments" : "item");
    TestHost host;
    std::uint32_t stream = host.stream_from_source("x");
    g_macro_reached = false;
    Reply r = zero_at == 0 ? host.call_raw(&run_entry_of<&note_reached>, 0, stream)
                           : host.call_raw(&run_entry_of<&note_reached>, stream, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.panic_text, "called `Option::unwrap()` on a `None` value");
    EXPECT_FALSE(g_macro_reached);
    // No bridge existed, so nothing could be released: no request at all.
    EXPECT_EQ(host.request_count(), 0u);
    EXPECT_TRUE(host.errors().empty()) << joined(host.errors());
    BufferStats b = host.buffer_stats();
    EXPECT_EQ(b.live, 0u);
    EXPECT_EQ(b.drops, 1u);
    EXPECT_TRUE(r.reply_in_input_buffer);
  }
}

TEST(FrameFailure, ApiUsedOutsideACall) {
  ASSERT_EQ(host::BRIDGE_STATE, nullptr);
  EXPECT_EQ(failure_text([] { host::Span::call_site(); }), kOutsideText);
  EXPECT_EQ(failure_text([] { clone_by_handle(1); }), kOutsideText);
  EXPECT_EQ(failure_text([] { TokenStream::from_str("x"); }), kOutsideText);
}

TEST(FrameFailure, ApiUsedFromInsideARequest) {
  TestHost host;
  Inputs in = make_inputs(host);
  std::vector<std::optional<std::string>> seen;
  host.on_request([&](Method m) {
    if (m != Method::ts_clone) return;
    seen.push_back(failure_text([] { host::Span::call_site(); }));
    seen.push_back(failure_text([&] { clone_by_handle(in.item); }));
  });
  Reply r = host.call(&run_entry_of<&give_clone>, in.arguments, in.item);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{kBorrowText, kBorrowText}));
  EXPECT_EQ(host.request_count(Method::ts_clone), 1u);
  expect_clean(host, r);
}

host::Symbol g_kept;
TokenStream keep_symbol(TokenStream, TokenStream) {
  g_kept = host::Symbol::intern("kept");
  if (g_kept.text() != "kept") host::panic("control: the symbol does not read back");
  return TokenStream();
}
TokenStream read_kept_symbol(TokenStream, TokenStream) {
  // A symbol of this call first, so that a table whose numbering did not move
  // on would hand the old number to this text.
  (void)host::Symbol::intern("other");
  (void)g_kept.text();
  return TokenStream();
}

TEST(FrameFailure, SymbolFromAnEarlierCallIsStale) {
  TestHost host;
  Inputs first = make_inputs(host);
  Reply kept = host.call(&run_entry_of<&keep_symbol>, first.arguments, first.item);
  ASSERT_TRUE(kept.ok) << kept.panic_text.value_or("<no text>");
  Inputs second = make_inputs(host);
  Reply r = host.call(&run_entry_of<&read_kept_symbol>, second.arguments, second.item);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.panic_text, "use-after-free of `proc_macro` symbol");
  expect_clean(host, r);
}

struct OverflowProgress {
  int step = 0;
  std::uint32_t a = 0, b = 0;
} g_overflow;

TokenStream exhaust_symbols(TokenStream, TokenStream) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  host::Symbol::set_base_for_testing(kMax - 1);
  host::Symbol a = host::Symbol::intern("a");
  g_overflow.a = a.id();  // kMax - 1
  g_overflow.step = 1;
  host::Symbol b = host::Symbol::intern("b");
  g_overflow.b = b.id();  // kMax: the last number there is
  g_overflow.step = 2;
  if (a.text() != "a" || b.text() != "b") host::panic("control: the last numbers do not read back");
  g_overflow.step = 3;
  // One past the end: the table is append-only, so a text it holds already
  // takes a new number too.
  (void)host::Symbol::intern("a");
  g_overflow.step = 4;
  return TokenStream();
}

TEST(FrameFailure, SymbolNumberingOverflows) {
  // On a thread of its own: the exhausted numbering stays with that thread.
  Reply r;
  std::vector<std::string> errors;
  std::thread worker([&] {
    TestHost host;
    Inputs in = make_inputs(host);
    r = host.call(&run_entry_of<&exhaust_symbols>, in.arguments, in.item);
    errors = host.errors();
  });
  worker.join();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.panic_text, "`proc_macro` symbol name overflow");
  EXPECT_EQ(g_overflow.step, 3);
  EXPECT_EQ(g_overflow.a, std::numeric_limits<std::uint32_t>::max() - 1);
  EXPECT_EQ(g_overflow.b, std::numeric_limits<std::uint32_t>::max());
  EXPECT_TRUE(errors.empty()) << joined(errors);
}

// ---- BRIDGE_STATE ----------------------------------------------------------------

host::Bridge* g_state_inside = nullptr;
TokenStream note_state(TokenStream, TokenStream item) {
  g_state_inside = host::BRIDGE_STATE;
  return item;
}
[[noreturn]] TokenStream note_state_then_fail(TokenStream, TokenStream) {
  g_state_inside = host::BRIDGE_STATE;
  host::panic("after noting the state");
}
TokenStream note_state_then_clone(TokenStream, TokenStream item) {
  g_state_inside = host::BRIDGE_STATE;
  return item.clone();
}

TEST(FrameBridgeState, PutBackAfterEveryCall) {
  struct Case {
    const char* name;
    RunEntry entry;
    bool fail_clone;
    bool ok;
  };
  const Case cases[] = {
      {"returns", &run_entry_of<&note_state>, false, true},
      {"fails", &run_entry_of<&note_state_then_fail>, false, false},
      {"host fails a request", &run_entry_of<&note_state_then_clone>, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    Inputs in = make_inputs(host);
    if (c.fail_clone) host.fail_request(Method::ts_clone, 1, "refused");
    host::Bridge sentinel;
    host::BRIDGE_STATE = &sentinel;
    g_state_inside = nullptr;
    Reply r = host.call(c.entry, in.arguments, in.item);
    host::Bridge* after = host::BRIDGE_STATE;
    host::BRIDGE_STATE = nullptr;
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(after, &sentinel);
    EXPECT_NE(g_state_inside, nullptr);
    EXPECT_NE(g_state_inside, &sentinel);
    expect_clean(host, r);
  }
}

// ---- The buffer ---------------------------------------------------------------

// Requests and answers far larger than the input buffer.
TokenStream big_messages(TokenStream, TokenStream) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "word" + std::to_string(i) + " ";
  auto parsed = TokenStream::from_str(text);
  if (!parsed.stream) host::panic("control: the text was refused");
  List<host::TokenTree> trees = std::move(*parsed.stream).into_trees();
  return TokenStream::from_trees(std::move(trees));
}
[[noreturn]] TokenStream big_messages_then_fail(TokenStream a, TokenStream i) {
  TokenStream out = big_messages(std::move(a), std::move(i));
  host::panic("after big messages");
}

TEST(FrameBuffer, OneHostBufferPerCallGrownOnlyThroughItsOwnReserve) {
  struct Case {
    const char* name;
    RunEntry entry;
    bool ok;
    bool grows;
  };
  const Case cases[] = {
      {"small requests", &run_entry_of<&give_item>, true, false},
      {"big messages", &run_entry_of<&big_messages>, true, true},
      {"big messages then failure", &run_entry_of<&big_messages_then_fail>, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    for (int call = 1; call <= 2; ++call) {
      SCOPED_TRACE(call);
      Inputs in = make_inputs(host);
      Reply r = host.call(c.entry, in.arguments, in.item);
      EXPECT_EQ(r.ok, c.ok);
      BufferStats b = host.buffer_stats();
      EXPECT_EQ(b.allocations, static_cast<std::size_t>(call));  // the input buffer, nothing else
      EXPECT_EQ(b.drops, static_cast<std::size_t>(call));
      EXPECT_EQ(b.live, 0u);
      EXPECT_EQ(b.foreign_request_buffers, 0u);
      if (c.grows) {
        EXPECT_GE(b.reserves, static_cast<std::size_t>(call));
      }
      if (r.ok) {
        EXPECT_TRUE(r.reply_in_input_buffer);
      }
      EXPECT_TRUE(host.errors().empty()) << joined(host.errors());
      if (r.stream) host.release(*r.stream);
      EXPECT_EQ(host.live_streams(), 0u);
    }
  }
}

}  // namespace
}  // namespace vornic
