// An in-process stand-in for the compiler's side of the proc-macro bridge.
//
// `TestHost` owns token streams and spans the way the compiler does, calls a
// run entry with a bridge configuration built from its own buffer functions,
// answers every request the plug-in makes over that bridge, and decodes the
// reply. It speaks rustc 1.95's wire format with its own encoder and decoder,
// written from that release's bridge definition apart from the generated
// tables, so that it checks them rather than echoes them; the in-process
// build compiles host/tokens/request.cpp against the 1.95 table
// (tests/host/bridge_table/), whatever rustc the plug-in is built for. From
// host/ it takes only the C layouts (Buffer, BridgeConfig, Delimiter, LitKind).
//
// It also keeps the books a test needs: requests made (total and per method),
// streams alive, buffers allocated/grown/dropped, and every protocol error
// the plug-in commits (a stream used after it was released, an unknown span,
// a malformed message, ...). A protocol error is recorded in `errors()` and
// the offending request is answered with a failure.
//
// Canonical text form (`to_source`): token trees separated by one space; a
// joint punctuation character is glued to whatever follows it (`::`, `->`,
// `'a`); a delimited group is its opening delimiter, its content and its
// closing delimiter with no space inside (`f (a , b)`, `{}`); an invisible
// group shows only its content; identifiers as written (`r#type`); literals
// as their source text (`"x"`, `r#"x"#`, `b'a'`, `1u8`).
//
// Positions (`where`): "L:C" (1-based line, column in characters) for a span
// in the main file `kMainFile`, "FILE:L:C" for a span in any other file,
// "from_text" for tokens made by `ts_from_str`/`literal_from_str`, and
// "def_site", "call_site", "mixed_site" for the three expansion spans. A span
// made by `span_resolved_at` shows its place, `~` and the place of the span
// whose resolution it took ("1:17~call_site").
//
// Single-threaded: one host is used on one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host/call/bridge.hpp"
#include "host/call/buffer.hpp"
#include "host/tokens/token_kinds.hpp"

namespace vornic::testhost {

using RunEntry = host::Buffer (*)(host::BridgeConfig);

// The compiler's request methods, in the order of rustc 1.95's bridge
// definition (`with_api!`): a method's place is its wire index. The test
// host's own list, written from that definition apart from host/'s requests
// and generated tables, so that it checks them.
#define VORNIC_TEST_HOST_METHODS(X) \
  X(injected_env_var)               \
  X(track_env_var)                  \
  X(track_path)                     \
  X(literal_from_str)               \
  X(emit_diagnostic)                \
  X(ts_drop)                        \
  X(ts_clone)                       \
  X(ts_is_empty)                    \
  X(ts_expand_expr)                 \
  X(ts_from_str)                    \
  X(ts_to_string)                   \
  X(ts_from_token_tree)             \
  X(ts_concat_trees)                \
  X(ts_concat_streams)              \
  X(ts_into_trees)                  \
  X(span_debug)                     \
  X(span_parent)                    \
  X(span_source)                    \
  X(span_byte_range)                \
  X(span_start)                     \
  X(span_end)                       \
  X(span_line)                      \
  X(span_column)                    \
  X(span_file)                      \
  X(span_local_file)                \
  X(span_join)                      \
  X(span_subspan)                   \
  X(span_resolved_at)               \
  X(span_source_text)               \
  X(span_save_span)                 \
  X(span_recover_proc_macro_span)   \
  X(symbol_normalize_and_validate_ident)

enum class Method : std::uint8_t {
#define VORNIC_METHOD(name) name,
  VORNIC_TEST_HOST_METHODS(VORNIC_METHOD)
#undef VORNIC_METHOD
};
#define VORNIC_METHOD(name) +1
inline constexpr std::size_t kMethodCount = 0 VORNIC_TEST_HOST_METHODS(VORNIC_METHOD);
#undef VORNIC_METHOD
std::string_view method_name(Method method);

// ---- Token trees as the host holds them -----------------------------------

struct Tree;
using Trees = std::vector<Tree>;
// Stream contents are immutable and shared: cloning a stream is cheap, and a
// group holds its content directly rather than through a handle.
using SharedTrees = std::shared_ptr<const Trees>;

struct Group {
  host::Delimiter delimiter = host::Delimiter::None;
  // Null: the group arrived without a stream (empty). Groups lexed from text
  // always have one, possibly empty, and `ts_into_trees` then hands out a
  // fresh handle for it, as the compiler does.
  SharedTrees stream;
  std::uint32_t open = 0, close = 0, entire = 0;
};
struct Punct {
  char ch = 0;
  bool joint = false;
  std::uint32_t span = 0;
};
struct Ident {
  std::string text;  // without `r#`
  bool raw = false;
  std::uint32_t span = 0;
};
struct Literal {
  host::LitKind kind = host::LitKind::Err;
  std::uint8_t hashes = 0;  // raw kinds only
  std::string symbol;       // source text without prefix, quotes, hashes, suffix
  std::optional<std::string> suffix;
  std::uint32_t span = 0;
};
struct Tree : std::variant<Group, Punct, Ident, Literal> {
  using variant::variant;
};

// A literal as source text: its symbol in the quotes, prefix and hashes of
// its kind, then its suffix (`b'a'`, `r#"x"#`, `1u8`).
std::string literal_source(const Literal& literal);

// ---- Spans -----------------------------------------------------------------

struct SpanRecord {
  enum class Kind : std::uint8_t { DefSite, CallSite, MixedSite, Source, FromText };
  Kind kind = Kind::CallSite;
  // Source and FromText: which text the span points into, its byte range
  // there, and the 1-based line and column (in characters) of its start.
  std::size_t text = 0;
  std::size_t begin = 0, end = 0;
  std::size_t line = 0, column = 0;
  // Made by span_resolved_at: the span whose resolution it took; else 0.
  std::uint32_t resolved_at = 0;
};

// ---- Results ---------------------------------------------------------------

struct Reply {
  bool ok = false;                        // Ok(...) or Err(PanicMessage)
  std::optional<std::uint32_t> stream;    // Ok(Some(handle)); now owned by the host
  std::optional<std::string> panic_text;  // Err(Some(text))
  // The reply came back in the call's input allocation (possibly moved by the
  // host's own reserve) and still carries the host's buffer functions.
  bool reply_in_input_buffer = false;
};

struct FlatToken {
  enum class Kind : std::uint8_t { Open, Close, Punct, Ident, Literal };
  Kind kind = Kind::Punct;
  // Open/Close: the delimiter character, "" for an invisible group.
  // Others: the token's canonical text (see the file comment).
  std::string text;
  std::string where;         // where(span)
  int depth = 0;             // top level 0; a group's delimiters sit at the group's depth
  std::uint32_t span = 0;    // Open: open span, Close: close span
  bool joint = false;        // Punct
  std::string entire_where;  // Open only: where(entire span)
};

struct CompileError {
  std::string message;      // value of the string literal, unescaped
  std::string start_where;  // span of the invocation's first `:`
  std::string end_where;    // span of the literal
};

struct Expansion {
  bool ok = false;
  std::optional<std::string> panic_text;
  std::optional<std::uint32_t> stream;  // stays alive in the host
  std::string output;                   // to_source of the output, "" if none
  std::vector<FlatToken> tokens;
  std::vector<CompileError> compile_errors;
  std::vector<std::uint32_t> leaks;  // live after the call: neither the output nor held before
  std::vector<std::string> errors;   // protocol errors recorded during the call
};

struct BufferStats {
  std::size_t allocations = 0;  // fresh allocations (one per call: the input)
  std::size_t reserves = 0;     // calls of the host's reserve function
  std::size_t drops = 0;        // calls of the host's drop function
  std::size_t live = 0;         // host allocations not dropped yet
  // Requests that arrived in a buffer other than the call's input allocation.
  std::size_t foreign_request_buffers = 0;
};

struct EmittedDiagnostic {
  std::uint8_t level = 0;  // 0 error, 1 warning, 2 note, 3 help
  std::string message;
  std::vector<std::uint32_t> spans;
  std::vector<EmittedDiagnostic> children;
};

// ---- The host --------------------------------------------------------------

class TestHost {
 public:
  static constexpr std::string_view kMainFile = "lib.rs";
  static constexpr std::string_view kArgumentsFile = "args";

  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // -- Streams held by the host. Every function returning a handle makes a
  // new one; handles are never reused. "Consumes" means the handle given is
  // released.

  // Lexes `source` with the project's lexer; every token gets its own span at
  // its position in `file`; a group gets distinct open, close and entire
  // spans. Throws std::invalid_argument when the text does not lex.
  std::uint32_t stream_from_source(std::string_view source, std::string_view file = kMainFile);
  // The same, where the marks ⟦ and ⟧ around trees in `source` make them the
  // content of an invisible group (nested ones too), as `macro_rules!`
  // fragments arrive. The group's open and entire spans are its first mark's.
  std::uint32_t stream_from_marked_source(std::string_view source, std::string_view file = kMainFile);
  std::uint32_t stream_from_trees(Trees trees);
  std::uint32_t empty_stream();
  // Wraps the stream (consumed) in one group; an invisible group is what a
  // `macro_rules!` fragment arrives as. Open and entire spans sit at the
  // first token, the close span at the end of the last (call_site if empty).
  std::uint32_t group(host::Delimiter delimiter, std::uint32_t stream);
  std::uint32_t group_none(std::uint32_t stream) { return group(host::Delimiter::None, stream); }
  std::uint32_t concat(std::uint32_t first, std::uint32_t second);  // consumes both
  std::uint32_t clone_stream(std::uint32_t stream);
  void release(std::uint32_t stream);
  bool is_live(std::uint32_t stream) const;
  const Trees& trees(std::uint32_t stream) const;  // throws std::out_of_range if not live
  std::size_t live_streams() const { return streams_.size(); }
  std::vector<std::uint32_t> live_handles() const;

  // -- Spans.
  std::uint32_t def_site() const { return kDefSite; }
  std::uint32_t call_site() const { return kCallSite; }
  std::uint32_t mixed_site() const { return kMixedSite; }
  const SpanRecord& span(std::uint32_t span) const;  // throws std::out_of_range
  // A span of its own at the start of an empty text named `file`, for a
  // tree a test makes itself; cheap, and never equal to another span.
  std::uint32_t fresh_span(std::string_view file);
  std::string where(std::uint32_t span) const;
  std::string_view file_of(std::uint32_t span) const;  // "" for the expansion spans

  // -- Calls, made exactly as the compiler makes them: a fresh input buffer
  // from the host's allocator holding the expansion spans (def, call, mixed)
  // and the two handles, which pass to the plug-in; the reply is decoded and
  // its buffer dropped through the buffer's own drop function.
  Reply call(RunEntry entry, std::uint32_t arguments, std::uint32_t item, bool force_show_panics = false);
  // The same without checking that the handles are live (e.g. to send 0).
  Reply call_raw(RunEntry entry, std::uint32_t arguments, std::uint32_t item, bool force_show_panics = false);
  // Lexes the arguments (file kArgumentsFile) and the item (file kMainFile),
  // calls, and inspects the output.
  Expansion expand(RunEntry entry, std::string_view arguments_source, std::string_view item_source,
                   bool force_show_panics = false);

  // -- Inspection.
  std::string to_source(std::uint32_t stream) const;
  std::string to_source(const Trees& trees) const;
  std::vector<FlatToken> flatten(std::uint32_t stream) const;
  std::vector<FlatToken> flatten(const Trees& trees) const;
  // Every `::core::compile_error!{"..."}` invocation, at any depth, in order.
  std::vector<CompileError> compile_errors(std::uint32_t stream) const;
  std::vector<CompileError> compile_errors(const Trees& trees) const;

  // -- Accounting and fault injection.
  std::size_t request_count() const { return request_total_; }
  std::size_t request_count(Method method) const;
  const std::vector<std::string>& errors() const { return errors_; }
  BufferStats buffer_stats() const;
  // Answers the nth request of `method` from now on (1 = the next one) with a
  // failure carrying `text` (or no text). Its arguments are still taken, as
  // the compiler takes them before the method runs.
  void fail_request(Method method, std::size_t nth, std::optional<std::string> text);
  // Called at the start of every request, before it is answered.
  void on_request(std::function<void(Method)> observer) { observer_ = std::move(observer); }

  void set_injected_env(std::string name, std::optional<std::string> value);
  const std::vector<EmittedDiagnostic>& diagnostics() const { return diagnostics_; }
  const std::vector<std::string>& tracked_paths() const { return tracked_paths_; }
  const std::vector<std::pair<std::string, std::optional<std::string>>>& tracked_env() const { return tracked_env_; }

 private:
  static constexpr std::uint32_t kDefSite = 1, kCallSite = 2, kMixedSite = 3;

  struct SourceText {
    std::string file;
    std::string text;
    std::vector<std::size_t> line_starts;
  };
  struct ScheduledFailure {
    Method method;
    std::size_t remaining;
    std::optional<std::string> text;
  };
  class WireReader;
  class WireWriter;
  struct Failure;

  static host::Buffer request_trampoline(void* context, host::Buffer request);
  host::Buffer serve(host::Buffer request);
  // Answers the request of `method` whose arguments `in` holds.
  void answer(Method method, WireReader& in, WireWriter& out, const std::optional<ScheduledFailure>& injected);
  struct Request;
#define VORNIC_HANDLER(name) void answer_##name(Request& q);
  VORNIC_TEST_HOST_METHODS(VORNIC_HANDLER)
#undef VORNIC_HANDLER
  enum class Edge : std::uint8_t { Start, End };
  void answer_span_edge(Request& q, Edge edge);
  // The span's record when it has a place in a text, else null.
  const SpanRecord* positional(std::uint32_t span) const;
  Reply call_impl(RunEntry entry, std::uint32_t arguments, std::uint32_t item, bool force_show_panics);

  [[noreturn]] void protocol_error(std::string message);
  std::uint32_t alloc_stream(SharedTrees trees);
  std::map<std::uint32_t, SharedTrees>::iterator find_stream(WireReader& r);
  SharedTrees take_stream(WireReader& r);
  SharedTrees stream_ref(WireReader& r);
  std::uint32_t read_span(WireReader& r);
  Tree read_tree(WireReader& r);
  void write_tree(WireWriter& w, const Tree& tree);
  void write_literal(WireWriter& w, const Literal& literal);
  EmittedDiagnostic read_diagnostic(WireReader& r, int depth);

  std::size_t add_text(std::string file, std::string text);
  std::uint32_t add_span(SpanRecord record);
  std::uint32_t text_span(SpanRecord::Kind kind, std::size_t text, std::size_t begin, std::size_t end);
  std::uint32_t derive_span(std::uint32_t from, std::size_t begin, std::size_t end);
  SharedTrees lex_into_trees(std::size_t text, SpanRecord::Kind kind, std::string* error);

  std::map<std::uint32_t, SharedTrees> streams_;
  std::uint32_t next_stream_ = 1;
  std::vector<SpanRecord> spans_;  // index = span id; 0 is unused
  std::vector<SourceText> texts_;
  std::map<std::string, std::size_t, std::less<>> fresh_span_texts_;  // file -> its empty text
  std::vector<std::uint32_t> saved_spans_;

  bool in_call_ = false;
  bool serving_ = false;
  std::string_view current_request_ = "request";  // names the message in error texts
  std::uint64_t call_lineage_ = 0;
  std::size_t request_total_ = 0;
  std::size_t request_by_method_[kMethodCount] = {};
  std::vector<ScheduledFailure> scheduled_;
  std::function<void(Method)> observer_;
  std::vector<std::string> errors_;
  BufferStats buffer_stats_;

  std::map<std::string, std::optional<std::string>> injected_env_;
  std::vector<EmittedDiagnostic> diagnostics_;
  std::vector<std::string> tracked_paths_;
  std::vector<std::pair<std::string, std::optional<std::string>>> tracked_env_;
};

}  // namespace vornic::testhost
