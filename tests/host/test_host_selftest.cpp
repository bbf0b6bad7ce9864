// The test host checked on its own: positions, canonical text, the bytes it
// puts on the wire, and the faults it must notice. The frame tests rely on
// all of this.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/call/panic.hpp"
#include "host/tokens/token_stream.hpp"
#include "host/tokens/token_tree.hpp"
#include "tests/host/run_entry.hpp"
#include "tests/host/test_host.hpp"

namespace vornic::testhost {
namespace {

using host::TokenStream;

// Puts each recorded text on its own line for a failure message; an empty vector gives an empty
// string.
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + "\n";
  return out;
}

// Each token is written as text@line:column/depth. Columns count characters, not bytes: `é` takes
// two bytes in UTF-8, yet the parenthesis after it is at column 5, not 6. A group's delimiters
// carry the depth outside it and its contents one more.
TEST(TestHostSource, PositionsAndDistinctGroupSpans) {
  TestHost host;
  std::uint32_t s = host.stream_from_source("fn é(x) {\n  a::b\n}");
  std::vector<FlatToken> f = host.flatten(s);
  std::vector<std::string> got;
  for (const FlatToken& t : f) got.push_back(t.text + "@" + t.where + "/" + std::to_string(t.depth));
  EXPECT_EQ(got, (std::vector<std::string>{"fn@1:1/0", "é@1:4/0", "(@1:5/0", "x@1:6/1", ")@1:7/0", "{@1:9/0", "a@2:3/1",
                                           ":@2:4/1", ":@2:5/1", "b@2:6/1", "}@3:1/0"}));
  // Index 2 counts top-level trees, not flattened tokens: `fn`, `é`, then the parenthesis group.
  // Its opening and whole spans both start at 1:5, so only comparing the span handles shows that
  // they are distinct.
  const auto& g = std::get<Group>(host.trees(s)[2]);
  EXPECT_NE(g.open, g.entire);
  EXPECT_NE(g.open, g.close);
  EXPECT_EQ(host.where(g.entire), "1:5");
  EXPECT_EQ(host.span(g.entire).end, host.span(g.close).end);
  EXPECT_EQ(host.where(host.call_site()), "call_site");
  // Text loaded under the arguments file gets the `args:` prefix, which keeps its positions apart
  // from those of the item.
  std::uint32_t a = host.stream_from_source("k", TestHost::kArgumentsFile);
  EXPECT_EQ(host.flatten(a)[0].where, "args:1:1");
}

TEST(TestHostSource, CanonicalText) {
  struct Case {
    const char* source;
    const char* text;
  };
  // Neighbouring trees are parted by one space, except that nothing follows a joint punctuation
  // character, so `::` and `->` stay whole. No space is put just inside delimiters, and literals
  // keep their prefixes, hashes and suffixes.
  const Case cases[] = {
      {"a::b -> c", "a :: b -> c"},
      {"f(a, b) {}", "f (a , b) {}"},
      {"r#type 'a x", "r#type 'a x"},
      {R"(1u8 "x" r#"y"# b'z' b"w" 2.5)", R"(1u8 "x" r#"y"# b'z' b"w" 2.5)"},
  };
  for (const Case& c : cases) {
    TestHost host;
    EXPECT_EQ(host.to_source(host.stream_from_source(c.source)), c.text) << c.source;
  }
  TestHost host;
  // A group without delimiters prints like its bare contents, so the text alone cannot show it;
  // the tree count and the delimiter do.
  std::uint32_t wrapped = host.group_none(host.stream_from_source("1 + 2"));
  EXPECT_EQ(host.to_source(wrapped), "1 + 2");
  ASSERT_EQ(host.trees(wrapped).size(), 1u);
  EXPECT_EQ(std::get<Group>(host.trees(wrapped)[0]).delimiter, host::Delimiter::None);
  // One live stream means that wrapping used up the inner handle, and that reading the text or the
  // trees left no new handle behind.
  EXPECT_EQ(host.live_streams(), 1u);
}

TEST(TestHostSource, CompileErrorsAreFoundAndUnescaped) {
  TestHost host;
  // The second error sits inside parentheses, so the search has to descend into groups. Its raw
  // string is reported as written, while the first literal has its escapes resolved.
  std::uint32_t s = host.stream_from_source(
      "fn f() {}\n::core::compile_error!{\"a \\\"q\\\" \\u{e9}\\n\"} x (::core::compile_error!{r\"raw\"})");
  std::vector<CompileError> e = host.compile_errors(s);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].message, "a \"q\" \xC3\xA9\n");
  EXPECT_EQ(e[0].start_where, "2:1");
  // The end is the message literal: `::core::compile_error!` fills columns 1 to 22, the brace is
  // at 23 and the opening quote at 24.
  EXPECT_EQ(e[0].end_where, "2:24");
  EXPECT_EQ(e[1].message, "raw");
  // Spacing matters: `: :` is not a path separator.
  EXPECT_TRUE(host.compile_errors(host.stream_from_source(": :core::compile_error!{\"m\"}")).empty());
}

// ---- Through the real frame --------------------------------------------------

std::uint32_t g_released_handle = 0;

TokenStream use_after_release(TokenStream, TokenStream item) {
  // The number must be read while `item` still owns the stream; the block below then gives the
  // stream up, leaving a stale handle to adopt.
  g_released_handle = item.handle();
  { TokenStream gone = std::move(item); }
  TokenStream again = TokenStream::adopt(g_released_handle);
  // Declared after `again`, so it is destroyed first, also when the clone panics. It takes the
  // stale handle away from `again`, whose destructor would otherwise drop it and add a second
  // fault to the one the test expects.
  struct Forget {
    TokenStream& s;
    ~Forget() { s.release(); }
  } forget{again};
  return again.clone();
}

TEST(TestHostFaults, UseAfterReleaseIsRecordedAndRefused) {
  TestHost host;
  std::uint32_t args = host.stream_from_source("");
  std::uint32_t item = host.stream_from_source("x");
  Reply r = host.call(&run_entry_of<&use_after_release>, args, item);
  EXPECT_FALSE(r.ok);
  // The same text is expected twice: recorded by the host as it stands, and in the panic behind
  // the `test host: ` prefix.
  std::string want = "ts_clone: stream " + std::to_string(item) + " used after it was released";
  EXPECT_EQ(r.panic_text, "test host: " + want);
  EXPECT_EQ(host.errors(), std::vector<std::string>{want});
  // Although the macro failed, neither argument stream may remain in the host.
  EXPECT_EQ(host.live_streams(), 0u);
}

// Goes to the host once to split the item and once to join the trees. Only the top level is taken
// apart, so a nested group travels as a tree that still holds its own stream.
TokenStream take_apart_and_rebuild(TokenStream, TokenStream item) {
  return TokenStream::from_trees(std::move(item).into_trees());
}

TEST(TestHostFaults, FailRequestCountsFromNowAndStillTakesArguments) {
  TestHost host;
  const RunEntry entry = &run_entry_of<&take_apart_and_rebuild>;
  Reply first = host.call(entry, host.stream_from_source(""), host.stream_from_source("a (b) c"));
  // Stops the test here if there is no stream, since the next line dereferences it.
  ASSERT_TRUE(first.ok && first.stream);
  // The host keeps a result until it is released; left alone, it would spoil the count of zero
  // live streams at the end.
  host.release(*first.stream);
  // The 1 means the next such request from here on. The first call has already made one, so a
  // count from the start of the host would never reach the second call's request.
  host.fail_request(Method::ts_concat_trees, 1, "concat refused");
  Reply second = host.call(entry, host.stream_from_source(""), host.stream_from_source("a (b) c"));
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.panic_text, "concat refused");
  // A refused request is counted too: one from each call.
  EXPECT_EQ(host.request_count(Method::ts_concat_trees), 2u);
  // The group's stream travelled in the refused request and went with it.
  EXPECT_EQ(host.live_streams(), 0u);
  EXPECT_TRUE(host.errors().empty()) << joined(host.errors());
}

TEST(TestHostExpand, RoundTripThroughTheFrame) {
  TestHost host;
  Expansion e = host.expand(&run_entry_of<&take_apart_and_rebuild>, "k = 1", "async fn main() { x(1) }");
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.output, "async fn main () {x (1)}");
  EXPECT_TRUE(e.leaks.empty());
  EXPECT_TRUE(e.errors.empty()) << joined(e.errors);
  // Flattening gives a group two entries, its opening and its closing: `async fn main ( ) { x ( 1
  // ) }` makes 11, with the body's brace at index 5 and its end at index 10.
  ASSERT_EQ(e.tokens.size(), 11u);
  EXPECT_EQ(e.tokens[5].where, "1:17");  // `{` keeps its spans through the round trip
  EXPECT_EQ(e.tokens[5].entire_where, "1:17");
  EXPECT_EQ(e.tokens[10].where, "1:24");
}

// ---- The bytes, checked by a client written here ---------------------------

// A minimal client that talks to the host through the raw Buffer, to pin the
// host's encoding without going through host/.
struct RawClient {
  host::BridgeConfig config;
  host::Buffer buf;

  void put(const void* p, std::size_t n) {
    // Reserving may hand back a different buffer, so the returned one replaces `buf` before its
    // data pointer is used. Comparing the free space with `n`, instead of adding `n` to the
    // length, cannot overflow.
    if (buf.capacity - buf.len < n) buf = buf.reserve(buf, n);
    std::memcpy(buf.data + buf.len, p, n);
    buf.len += n;
  }
  // Little-endian whatever the machine's order; usize is the target's.
  void le(std::uint64_t v, std::size_t n) {
    // Lowest byte first: le(0x0102, 4) writes 02 01 00 00.
    for (std::size_t i = 0; i < n; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u8(std::uint8_t v) { put(&v, 1); }
  void u32(std::uint32_t v) { le(v, 4); }
  void usize(std::uint64_t v) { le(v, sizeof(std::size_t)); }
  void str(std::string_view s) {
    usize(s.size());
    put(s.data(), s.size());
  }
  std::vector<std::uint8_t> send() {
    // The buffer goes to the host with the request and comes back holding the answer, so the old
    // value must not be used after the call.
    buf = config.request(config.context, buf);
    std::vector<std::uint8_t> answer(buf.data, buf.data + buf.len);
    // The answer has been copied out, so the same storage can take the next request or the final
    // reply.
    buf.len = 0;
    return answer;
  }
};

// The entry is passed as a plain function that receives only the config, so what it saw leaves
// through these globals. Answers are appended, which is why the test clears them first.
std::vector<std::vector<std::uint8_t>> g_answers;
std::vector<std::uint8_t> g_input;

host::Buffer raw_entry(host::BridgeConfig config) {
  RawClient c{config, config.input};
  g_input.assign(c.buf.data, c.buf.data + c.buf.len);
  // The item's handle: after three spans and the arguments' handle.
  std::uint32_t item = 0;
  // Four 4-byte values come before the item's handle, which puts it at bytes 16 to 19. Reading
  // from the highest byte down turns 2, 0, 0, 0 into 2. This has to happen before the first
  // request overwrites the input.
  for (int i = 3; i >= 0; --i) item = item << 8 | c.buf.data[16 + i];
  c.buf.len = 0;
  c.u8(14);  // ts_into_trees(item)
  c.u32(item);
  g_answers.push_back(c.send());
  c.u8(9);  // ts_from_str("%")
  c.str("%");
  g_answers.push_back(c.send());
  c.u8(5);  // ts_drop(99): never handed out
  c.u32(99);
  g_answers.push_back(c.send());
  c.u8(40);  // no such method
  g_answers.push_back(c.send());
  c.u8(0);  // Ok(None)
  // None is written as 1 and Some as 0, the same tags that follow the Err byte in the refused
  // answers.
  c.u8(1);
  return c.buf;
}

// Takes ints so that character literals, tags and handle bytes can be mixed in one list; each is
// cut down to one byte.
std::vector<std::uint8_t> bytes(std::initializer_list<int> v) {
  std::vector<std::uint8_t> out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// A usize as the compiler of this target writes it, for splicing into bytes().
std::vector<std::uint8_t> usize_bytes(std::uint64_t v) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < sizeof(std::size_t); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

// Joins pieces in order, so that parts whose width depends on the target can sit between fixed
// bytes.
std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(TestHostWire, EncodingOfInputsAndAnswers) {
  g_answers.clear();
  TestHost host;
  std::uint32_t args = host.stream_from_source("");     // handle 1
  std::uint32_t item = host.stream_from_source("r#x");  // handle 2, span 4
  Reply r = host.call(&raw_entry, args, item);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.stream);
  EXPECT_TRUE(r.reply_in_input_buffer);
  // Three spans numbered 1 to 3, then the two handles 1 and 2, each as four little-endian bytes.
  // This is the layout that raw_entry relies on to find the item.
  EXPECT_EQ(g_input, bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
  ASSERT_EQ(g_answers.size(), 4u);
  // Ok(vec![Ident { "x", raw, span 4 }])
  EXPECT_EQ(g_answers[0], cat({bytes({0}), usize_bytes(1), bytes({2}), usize_bytes(1), bytes({'x', 1, 4, 0, 0, 0})}));
  // Ok(Ok(handle 3))
  EXPECT_EQ(g_answers[1], bytes({0, 0, 3, 0, 0, 0}));
  // Err(Some(text)) for both faults, each recorded.
  EXPECT_EQ(g_answers[2][0], 1);
  // The 0 says that a text follows; the text itself is checked through the recorded errors below.
  EXPECT_EQ(g_answers[2][1], 0);
  EXPECT_EQ(g_answers[3][0], 1);
  EXPECT_EQ(host.errors(), (std::vector<std::string>{"ts_drop: unknown stream 99", "request: unknown method 40"}));
  EXPECT_EQ(host.request_count(), 4u);
  EXPECT_EQ(host.request_count(Method::ts_into_trees), 1u);
  // The raw client released neither the arguments nor the stream made from text.
  EXPECT_EQ(host.live_handles(), (std::vector<std::uint32_t>{args, 3}));
  // Tokens made from text during the call get a place of their own instead of a line and column in
  // the item.
  EXPECT_EQ(host.where(std::get<Punct>(host.trees(3)[0]).span), "from_text");
  BufferStats b = host.buffer_stats();
  // One allocation serves the input, the four requests with their answers, and the reply. Growth
  // is counted as a reserve, and the single drop is the host's, since the raw client never frees
  // the buffer.
  EXPECT_EQ(b.allocations, 1u);
  EXPECT_EQ(b.drops, 1u);
  EXPECT_EQ(b.live, 0u);
  EXPECT_GE(b.reserves, 1u);
}

}  // namespace
}  // namespace vornic::testhost
