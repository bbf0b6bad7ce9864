/*
 * Plays the compiler's side of a procedural macro bridge inside one process, so that a macro's
 * entry function can be run and inspected without a compiler. A call packs three fixed spans and
 * two stream handles into a buffer, runs the entry, and answers the requests that come back
 * through serve, which decodes a method tag and passes the rest to that method's handler. Streams
 * are shared, immutable tree lists behind numeric handles, and spans are indices into a growing
 * table. Misuse by the plug-in is written to the host's error list, and within a request it is
 * also answered as a failure. The buffer functions share one process-wide ledger under a mutex,
 * because a buffer carries no pointer to its host.
 */
#include "tests/host/test_host.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "syntax/lex/lexer.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic::testhost {

// ---- Wire codec (the host's own) -------------------------------------------

namespace {

// Thrown when bytes do not decode. serve turns it into an error answer, and call_impl turns it
// into a reply error, so it does not travel into the code under test.
struct MalformedMessage {
  std::string what;
};

// Decodes each sequence and checks the resulting code point, since a well-formed bit pattern alone
// is not enough. The bytes C3 A9 give n = 2 and cp = 3, then (3 << 6) | 0x29 = 0xE9, which is
// accepted. An empty string is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length. A stray continuation byte or a lead of
    // F8 and above gives 0 and is refused.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest code point that needs n bytes, which refuses overlong forms: C0 80 decodes to 0,
    // below the 0x80 that two bytes require. Surrogates and values past 0x10FFFF are refused by
    // the same test.
    static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

// Reads a message front to back without owning its bytes, so the buffer must outlive the reader
// and stay unchanged while it is in use. Every read checks the remaining length first and throws
// MalformedMessage when the bytes run out.
class TestHost::WireReader {
 public:
  WireReader(const std::uint8_t* data, std::size_t len) : p_(data), end_(data + len) {}
  std::uint8_t u8() {
    need(1);
    return *p_++;
  }
  bool boolean() {
    std::uint8_t v = u8();
    // Strict on purpose: a byte other than 0 or 1 usually means that the two sides disagree about
    // an earlier field.
    if (v > 1) throw MalformedMessage{"bool byte " + std::to_string(v)};
    return v == 1;
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
  // The target's usize, as the compiler writes it: 4 bytes on a 32-bit target.
  std::size_t usize() { return static_cast<std::size_t>(le(sizeof(std::size_t))); }
  std::string str() {
    std::size_t n = usize();
    // The length comes from the message, so it is checked against the remaining bytes before a
    // string of that size is built.
    need(n);
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    if (!valid_utf8(s)) throw MalformedMessage{"string is not UTF-8"};
    return s;
  }
  // An Option or Result tag: true for Some / Ok.
  bool some() {
    std::uint8_t t = u8();
    if (t > 1) throw MalformedMessage{"option/result tag " + std::to_string(t)};
    return t == 0;
  }
  bool at_end() const { return p_ == end_; }

 private:
  // Little-endian: the bytes 01 02 00 00 read as 1 + 2 * 256 = 513.
  std::uint64_t le(std::size_t n) {
    need(n);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p_[i]} << (8 * i);
    p_ += n;
    return v;
  }
  void need(std::uint64_t n) {
    // Compares with the bytes left instead of advancing p_ first, so a huge length cannot push the
    // pointer past the buffer.
    if (static_cast<std::uint64_t>(end_ - p_) < n) throw MalformedMessage{"message ends early"};
  }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// The mirror of WireReader, appending to a vector that the caller owns. Field order and widths
// must match what the reading side expects, because the format carries no field names or types.
class TestHost::WireWriter {
 public:
  explicit WireWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  void boolean(bool v) { out_.push_back(v ? 1 : 0); }
  void u32(std::uint32_t v) { le(v, 4); }
  // Takes 64 bits but writes as many bytes as the target's size_t has, which is what
  // WireReader::usize reads back.
  void usize(std::uint64_t v) { le(v, sizeof(std::size_t)); }
  void str(std::string_view s) {
    usize(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }
  // The tags also serve for results: some() is Ok and none() is Err. Note that 0 stands for the
  // present case.
  void some() { u8(0); }
  void none() { u8(1); }

 private:
  void le(std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t>& out_;
};

// What a request is answered with when it fails: Err(PanicMessage).
struct TestHost::Failure {
  // Without a value, the answer is an error that carries no message, written as two none tags in a
  // row.
  std::optional<std::string> text;
};

// ---- Buffers: the host's allocator and its books ---------------------------
//
// The Buffer record has no context pointer, so the two functions keep one
// process-wide ledger of the allocations they made. Each allocation belongs
// to a lineage (the call whose input buffer it started as) and to the books
// of the host that made it.

namespace {

struct Allocation {
  // Survives every move made by host_reserve, so a buffer can be recognised as the call's own
  // after it has grown and changed address.
  std::uint64_t lineage;
  BufferStats* stats;  // null once the owning host is gone
};

// The mutex guards the map, the lineage counter and the BufferStats counters that the entries
// point to. It is not recursive, so a function that holds it must not call another that locks it.
struct Ledger {
  std::mutex mutex;
  std::unordered_map<const std::uint8_t*, Allocation> live;
  // Starts at 1 so that 0 can mean "no lineage", both in lineage_of and in call_lineage_.
  std::uint64_t next_lineage = 1;
};

// A function-local static is built on first use, and C++ makes that initialisation safe across
// threads.
Ledger& ledger() {
  static Ledger instance;
  return instance;
}

// The error list of the host whose call is in progress on this thread: where
// an operation on memory the host does not hold is reported.
thread_local std::vector<std::string>* t_call_errors = nullptr;

// Callers already hold the ledger mutex, so this must not lock it. A thread with no call in
// progress has no error list, and its message goes to stderr instead.
void report_stray(const char* what) {
  if (t_call_errors != nullptr)
    t_call_errors->push_back(std::string("buffer: ") + what);
  else
    std::fprintf(stderr, "test host: buffer: %s\n", what);
}

// Declared ahead because every buffer made here carries pointers to both functions, including the
// ones host_reserve makes itself.
host::Buffer host_reserve(host::Buffer b, std::size_t additional);
void host_drop(host::Buffer b);

std::uint8_t* allocate(std::size_t capacity) {
  // malloc(0) may return null. Asking for at least one byte gives even an empty buffer an address
  // of its own, which the ledger needs as a key.
  auto* mem = static_cast<std::uint8_t*>(std::malloc(capacity == 0 ? 1 : capacity));
  if (mem == nullptr) std::abort();
  return mem;
}

// Makes an empty buffer, enters it in the ledger under a new lineage and counts it in the given
// books. The lineage is handed back so that the caller can later compare it with lineage_of.
host::Buffer new_host_buffer(std::size_t capacity, BufferStats* stats, std::uint64_t* lineage) {
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
  host::Buffer b{allocate(capacity), 0, capacity, &host_reserve, &host_drop};
  *lineage = l.next_lineage++;
  l.live.emplace(b.data, Allocation{*lineage, stats});
  ++stats->allocations;
  ++stats->live;
  return b;
}

// Gives 0 for a buffer with other reserve or drop functions and for memory no longer in the
// ledger. Takes the ledger mutex, so it must be called without it.
std::uint64_t lineage_of(const host::Buffer& b) {
  if (b.reserve != &host_reserve || b.drop != &host_drop) return 0;
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
  auto it = l.live.find(b.data);
  return it == l.live.end() ? 0 : it->second.lineage;
}

// Takes over the buffer passed in and returns the one to use from then on. Room for `additional`
// bytes beyond b.len is guaranteed, and the contents and lineage are kept when the memory moves.
host::Buffer host_reserve(host::Buffer b, std::size_t additional) {
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
  auto it = l.live.find(b.data);
  if (it == l.live.end()) {
    report_stray("reserve on a buffer the test host does not hold (dropped already?)");
    // Carry on with fresh, empty memory so that the test can report.
    std::size_t cap = additional < 64 ? 64 : additional;
    // Has no stats, so it does not disturb the host's counts, and a new lineage, so it is not
    // mistaken for the call's input buffer. Its length is 0: nothing is read from the unknown
    // memory.
    host::Buffer fresh{allocate(cap), 0, cap, &host_reserve, &host_drop};
    l.live.emplace(fresh.data, Allocation{l.next_lineage++, nullptr});
    return fresh;
  }
  // A copy, because the old entry is erased before the new address is entered with the same
  // lineage and stats.
  Allocation a = it->second;
  // Counts every request for room, including those that the present capacity already satisfies.
  if (a.stats != nullptr) ++a.stats->reserves;
  // Stops before the sum below could wrap round, which would make a huge request look as if it
  // fitted.
  if (additional > std::numeric_limits<std::size_t>::max() / 2 - b.len) std::abort();
  std::size_t need = b.len + additional;
  if (need <= b.capacity) return b;
  // Always move on growth, so that a pointer kept across a reserve shows up.
  std::size_t cap = std::max(need, 2 * b.capacity);
  // Taken before the old block is freed, so the new address is certain to differ. With 20 bytes
  // full and 1 more asked for, need is 21 and the new capacity is max(21, 40) = 40.
  std::uint8_t* mem = allocate(cap);
  if (b.len != 0) std::memcpy(mem, b.data, b.len);
  std::free(b.data);
  l.live.erase(it);
  l.live.emplace(mem, a);
  b.data = mem;
  b.capacity = cap;
  return b;
}

// Frees the memory and removes its entry, so that a second drop finds nothing and is reported
// instead of freeing the block twice.
void host_drop(host::Buffer b) {
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
  auto it = l.live.find(b.data);
  if (it == l.live.end()) {
    report_stray("drop of a buffer the test host does not hold (dropped twice?)");
    return;
  }
  // The pointer is null for stray replacements and once the owning host is destroyed. The memory
  // is still freed then, just not counted.
  if (BufferStats* s = it->second.stats) {
    ++s->drops;
    --s->live;
  }
  std::free(b.data);
  l.live.erase(it);
}

// ---- Text helpers ------------------------------------------------------------

std::string_view delimiter_open(host::Delimiter d) {
  switch (d) {
    case host::Delimiter::Parenthesis: return "(";
    case host::Delimiter::Brace: return "{";
    case host::Delimiter::Bracket: return "[";
    // An invisible group has no delimiter text, so flatten shows its two ends as empty strings.
    default: return "";
  }
}

std::string_view delimiter_close(host::Delimiter d) {
  switch (d) {
    case host::Delimiter::Parenthesis: return ")";
    case host::Delimiter::Brace: return "}";
    case host::Delimiter::Bracket: return "]";
    default: return "";
  }
}

// Expects a code point that has been checked already, as unescape_str does, and refuses nothing
// itself. 0x20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the body of a plain string literal; nothing if an escape is invalid.
std::optional<std::string> unescape_str(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    // A backslash at the very end has no character to escape.
    if (i + 1 >= s.size()) return std::nullopt;
    char e = s[i + 1];
    // From here on, i points past the escape letter, and the longer escapes below read their
    // digits from there.
    i += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'x': {
        if (i + 2 > s.size()) return std::nullopt;
        int hi = hex_value(s[i]), lo = hex_value(s[i + 1]);
        // The first digit may be at most 7, which keeps the result in ASCII: \x41 gives 4 * 16 + 1
        // = 65, while \x80 is refused.
        if (hi < 0 || hi > 7 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      case 'u': {
        if (i >= s.size() || s[i] != '{') return std::nullopt;
        ++i;
        std::uint32_t cp = 0;
        int digits = 0;
        while (i < s.size() && s[i] != '}') {
          // Underscores between the digits are skipped and do not count towards the limit of six.
          // Six hex digits fill 24 bits, so cp cannot overflow before the range check after the
          // loop.
          if (s[i] != '_') {
            int v = hex_value(s[i]);
            if (v < 0 || ++digits > 6) return std::nullopt;
            cp = cp * 16 + static_cast<std::uint32_t>(v);
          }
          ++i;
        }
        // Refuses a missing closing brace, empty braces, values above the Unicode range and
        // surrogates, so that append_utf8 gets an encodable value.
        if (i >= s.size() || digits == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        ++i;  // '}'
        append_utf8(out, cp);
        break;
      }
      // A backslash at a line's end drops the line break and all the white space that follows it,
      // across further blank lines too.
      case '\n':
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        break;
      default: return std::nullopt;
    }
  }
  return out;
}

// Apart from the lexer's own (syntax/lex/lexer.cpp) on purpose: the host
// checks what the plug-in sends, so it does not share the plug-in's list.
bool is_punct_char(char c) { return std::string_view("=<>!~+-*/%^&|@.,;:#$?'").find(c) != std::string_view::npos; }

// Catches what is certainly not an identifier: empty, a leading digit, or an
// ASCII character other than a letter, a digit or `_` (such as the `#` of a
// raw prefix that should have travelled as the raw flag).
bool plausible_ident(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    // Bytes of non-ASCII characters pass unexamined. The test is coarse by intent and catches
    // mistakes of form, not every invalid identifier.
    if (u < 0x80 && !std::isalnum(u) && c != '_') return false;
  }
  return true;
}

// Tells whether the text, begin and end of a record mean anything. The three site kinds have no
// place in a text, so their offsets must not be used.
bool is_positional(const SpanRecord& r) {
  return r.kind == SpanRecord::Kind::Source || r.kind == SpanRecord::Kind::FromText;
}

// A small RAII helper for the host's flags.
class FlagScope {
 public:
  // Clears the flag on every way out, exceptions included. It sets false and does not restore the
  // former value, so scopes on one flag must not nest; both users test the flag before making one.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Puts back the quotes, prefix and hashes that a literal's symbol is stored without. A raw string
// with symbol a"b and one hash becomes r#"a"b"#, and an integer 1 with suffix u8 becomes 1u8. The
// symbol is copied as it stands, with no escaping added.
std::string literal_source(const Literal& l) {
  std::string h(l.hashes, '#');
  std::string s;
  switch (l.kind) {
    case host::LitKind::Byte: s = "b'" + l.symbol + "'"; break;
    case host::LitKind::Char: s = "'" + l.symbol + "'"; break;
    case host::LitKind::Str: s = "\"" + l.symbol + "\""; break;
    case host::LitKind::StrRaw: s = "r" + h + "\"" + l.symbol + "\"" + h; break;
    case host::LitKind::ByteStr: s = "b\"" + l.symbol + "\""; break;
    case host::LitKind::ByteStrRaw: s = "br" + h + "\"" + l.symbol + "\"" + h; break;
    case host::LitKind::CStr: s = "c\"" + l.symbol + "\""; break;
    case host::LitKind::CStrRaw: s = "cr" + h + "\"" + l.symbol + "\"" + h; break;
    default: s = l.symbol; break;  // Integer, Float, Err
  }
  if (l.suffix) s += *l.suffix;
  return s;
}

// Every request the plug-in lists is one this host answers.
#define VORNIC_REQUEST(name, parameters, results, shape) \
  static_assert(static_cast<std::size_t>(Method::name) < kMethodCount);
#include "host/tokens/requests.def"
#undef VORNIC_REQUEST

// The names come from the same macro list as the handler table in answer, so one index serves
// both. A value outside the list gives "unknown" instead of reading past the array.
std::string_view method_name(Method method) {
  static constexpr std::string_view kNames[kMethodCount] = {
#define VORNIC_METHOD(name) #name,
      VORNIC_TEST_HOST_METHODS(VORNIC_METHOD)
#undef VORNIC_METHOD
  };
  auto i = static_cast<std::size_t>(method);
  return i < kMethodCount ? kNames[i] : "unknown";
}

// ---- Construction ------------------------------------------------------------

TestHost::TestHost() {
  // The three sites fill the other slots, so the first span added later gets id 4.
  spans_.resize(4);  // 0 names no span
  spans_[kDefSite].kind = SpanRecord::Kind::DefSite;
  spans_[kCallSite].kind = SpanRecord::Kind::CallSite;
  spans_[kMixedSite].kind = SpanRecord::Kind::MixedSite;
}

TestHost::~TestHost() {
  // Allocations still alive are leaks; detach them from these books.
  Ledger& l = ledger();
  std::lock_guard lock(l.mutex);
  for (auto& [data, a] : l.live)
    if (a.stats == &buffer_stats_) a.stats = nullptr;
}

// Copies the counters under the ledger mutex, since the buffer functions may change them from
// another thread.
BufferStats TestHost::buffer_stats() const {
  std::lock_guard lock(ledger().mutex);
  return buffer_stats_;
}

std::size_t TestHost::request_count(Method method) const {
  auto i = static_cast<std::size_t>(method);
  return i < kMethodCount ? request_by_method_[i] : 0;
}

// Counts from the moment of scheduling, not from the host's first request: with nth = 2, the
// second request of that method from now on fails. Without a text, the failure carries no message.
void TestHost::fail_request(Method method, std::size_t nth, std::optional<std::string> text) {
  if (nth == 0) throw std::invalid_argument("fail_request: nth counts from 1");
  scheduled_.push_back(ScheduledFailure{method, nth, std::move(text)});
}

// An entry without a value is answered the same way as a variable that was never set here. A later
// call for the same name replaces the earlier one.
void TestHost::set_injected_env(std::string name, std::optional<std::string> value) {
  injected_env_[std::move(name)] = std::move(value);
}

// ---- Spans and texts -----------------------------------------------------------

std::size_t TestHost::add_text(std::string file, std::string text) {
  SourceText t{std::move(file), std::move(text), {0}};
  // Records the offset after each line break: "ab\ncd" gives {0, 3}. The list starts with 0, so
  // text_span finds a line for any offset, even in an empty text.
  for (std::size_t i = 0; i < t.text.size(); ++i)
    if (t.text[i] == '\n') t.line_starts.push_back(i + 1);
  texts_.push_back(std::move(t));
  return texts_.size() - 1;
}

// Appends a record and returns its index as the span's id. Records are not removed, so an id stays
// valid as long as the host lives.
std::uint32_t TestHost::add_span(SpanRecord record) {
  if (spans_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many spans");
  spans_.push_back(record);
  return static_cast<std::uint32_t>(spans_.size() - 1);
}

std::uint32_t TestHost::text_span(SpanRecord::Kind kind, std::size_t text, std::size_t begin, std::size_t end) {
  const SourceText& t = texts_[text];
  SpanRecord r;
  r.kind = kind;
  r.text = text;
  r.begin = begin;
  r.end = end;
  // upper_bound counts the line starts at or before begin. Since the first is 0, the count is at
  // least 1, and the index one below it is valid.
  auto line = std::upper_bound(t.line_starts.begin(), t.line_starts.end(), begin) - t.line_starts.begin();
  std::size_t line_start = t.line_starts[static_cast<std::size_t>(line) - 1];
  std::size_t column = 1;
  // Columns count characters, not bytes: UTF-8 continuation bytes are passed over. The second
  // bound stops the loop if begin lies past the text.
  for (std::size_t i = line_start; i < begin && i < t.text.size(); ++i)
    if ((static_cast<unsigned char>(t.text[i]) & 0xC0) != 0x80) ++column;
  r.line = static_cast<std::size_t>(line);
  r.column = column;
  return add_span(r);
}

// Makes a new span with the kind and text of an existing one but another range. A span without a
// place is copied whole under a new id, and the range is ignored.
std::uint32_t TestHost::derive_span(std::uint32_t from, std::size_t begin, std::size_t end) {
  // A copy, not a reference, because text_span appends to the same table.
  SpanRecord r = spans_[from];
  if (!is_positional(r)) return add_span(r);
  std::uint32_t id = text_span(r.kind, r.text, begin, end);
  // text_span builds a bare record, so the resolution taken from another span has to be carried
  // over by hand.
  spans_[id].resolved_at = r.resolved_at;
  return id;
}

std::uint32_t TestHost::fresh_span(std::string_view file) {
  // Stores the index that the next text will have. add_text must therefore follow at once when the
  // name is new, before anything else adds a text.
  auto [it, added] = fresh_span_texts_.try_emplace(std::string(file), texts_.size());
  if (added) add_text(std::string(file), "");
  return text_span(SpanRecord::Kind::Source, it->second, 0, 0);
}

const SpanRecord& TestHost::span(std::uint32_t span) const {
  if (span == 0 || span >= spans_.size()) throw std::out_of_range("no span " + std::to_string(span));
  return spans_[span];
}

std::string_view TestHost::file_of(std::uint32_t span) const {
  const SpanRecord& r = this->span(span);
  return is_positional(r) ? std::string_view(texts_[r.text].file) : std::string_view();
}

// A short, readable place that never throws for a bad id, so it can be used inside error messages.
// The recursion ends because a span's resolved_at names a span made before it. A span at 1:1
// resolved at the call site reads "1:1~call_site".
std::string TestHost::where(std::uint32_t span) const {
  if (span == 0) return "none";
  if (span >= spans_.size()) return "invalid(" + std::to_string(span) + ")";
  const SpanRecord& r = spans_[span];
  std::string place;
  switch (r.kind) {
    case SpanRecord::Kind::DefSite: place = "def_site"; break;
    case SpanRecord::Kind::CallSite: place = "call_site"; break;
    case SpanRecord::Kind::MixedSite: place = "mixed_site"; break;
    case SpanRecord::Kind::FromText: place = "from_text"; break;
    case SpanRecord::Kind::Source: {
      std::string lc = std::to_string(r.line) + ":" + std::to_string(r.column);
      const std::string& file = texts_[r.text].file;
      // The main file's name is left out, so expected values in tests read "3:5"; any other file
      // gives "name:3:5".
      place = file == kMainFile ? lc : file + ":" + lc;
      break;
    }
  }
  // Made by span_resolved_at: the place, then whose resolution it took.
  if (r.resolved_at != 0) place += "~" + where(r.resolved_at);
  return place;
}

// ---- Streams -------------------------------------------------------------------

std::uint32_t TestHost::alloc_stream(SharedTrees trees) {
  // Handles count upwards and are not reused, which lets find_stream tell a released handle from
  // one that never existed. Running out is therefore an error and must not wrap round.
  if (next_stream_ == std::numeric_limits<std::uint32_t>::max()) throw std::length_error("stream handles exhausted");
  std::uint32_t h = next_stream_++;
  streams_.emplace(h, std::move(trees));
  return h;
}

// Lexes a stored text and gives every token spans of the requested kind in it. On failure it
// returns null and sets *error; on success *error is left alone.
SharedTrees TestHost::lex_into_trees(std::size_t text, SpanRecord::Kind kind, std::string* error) {
  syntax::LexResult lexed = syntax::lex(texts_[text].text);
  if (!lexed.ok()) {
    *error = std_string(lexed.error->message);
    return nullptr;
  }
  // Recursion mirrors the nesting, which the lexer bounds.
  auto convert = [&](auto& self, const List<syntax::LexedTree>& in) -> SharedTrees {
    // Each nesting level becomes a list of its own, shared by pointer, so that a group's content
    // can later be handed out as a stream without copying.
    auto out = std::make_shared<Trees>();
    out->reserve(in.size());
    for (const syntax::LexedTree& t : in) {
      switch (t.kind) {
        case syntax::LexedTree::Kind::Group: {
          Group g;
          g.delimiter = t.delimiter;
          // A group made from a doc comment has no delimiters of its own: all
          // its spans cover the comment.
          bool synthetic = t.close_begin == t.begin;
          // For "(a)" at offset 0 the spans are 0..1 for the opening, 2..3 for the closing and
          // 0..3 for the whole.
          g.open = text_span(kind, text, t.begin, synthetic ? t.end : t.begin + 1);
          g.stream = self(self, t.children);
          g.close = text_span(kind, text, synthetic ? t.begin : t.close_begin, t.end);
          g.entire = text_span(kind, text, t.begin, t.end);
          out->push_back(std::move(g));
          break;
        }
        case syntax::LexedTree::Kind::Ident:
          out->push_back(Ident{std_string(t.text), t.raw, text_span(kind, text, t.begin, t.end)});
          break;
        case syntax::LexedTree::Kind::Punct:
          out->push_back(Punct{t.ch, t.joint, text_span(kind, text, t.begin, t.end)});
          break;
        case syntax::LexedTree::Kind::Literal:
          out->push_back(Literal{t.lit_kind, t.hashes, std_string(t.text), std_string(t.suffix),
                                 text_span(kind, text, t.begin, t.end)});
          break;
      }
    }
    return out;
  };
  return convert(convert, lexed.trees);
}

// Meant for source that a test supplies, so a text that does not lex is the caller's mistake and
// throws. Text sent by the plug-in goes through answer_ts_from_str, which answers with an error
// instead.
std::uint32_t TestHost::stream_from_source(std::string_view source, std::string_view file) {
  std::size_t text = add_text(std::string(file), std::string(source));
  std::string error;
  SharedTrees trees = lex_into_trees(text, SpanRecord::Kind::Source, &error);
  if (!trees) throw std::invalid_argument("stream_from_source: the text does not lex: " + error);
  return alloc_stream(std::move(trees));
}

namespace {

// The words that stand for the marks while the text is lexed.
constexpr std::string_view kOpenMark = "\u27e6", kCloseMark = "\u27e7";
// The spaces keep the words from merging with neighbouring identifiers. The marked source must not
// use these words itself, since they could not be told from the marks.
constexpr std::string_view kOpenWord = " open_fragment ", kCloseWord = " close_fragment ";

bool is_mark_word(const Tree& t, std::string_view word) {
  const Ident* id = std::get_if<Ident>(&t);
  return id != nullptr && " " + id->text + " " == word;
}

// The trees with every run between the two words made one invisible group.
Trees regroup_marks(const Trees& in, std::size_t& at, bool in_group) {
  Trees out;
  while (at < in.size()) {
    const Tree& t = in[at++];
    // Outside a marked run a closing word is not special and is kept as an ordinary identifier.
    if (in_group && is_mark_word(t, kCloseWord)) break;
    if (is_mark_word(t, kOpenWord)) {
      Group g;
      // The marks' own words lend the group its spans: the opening word gives the opening and
      // whole span, the closing word the closing span.
      g.open = g.entire = std::get<Ident>(t).span;
      g.stream = std::make_shared<const Trees>(regroup_marks(in, at, true));
      // The recursive call stops just past the closing word, so with balanced marks the tree
      // before the cursor is that word.
      g.close = std::get<Ident>(in[at - 1]).span;
      out.push_back(std::move(g));
    } else if (const Group* group = std::get_if<Group>(&t)) {
      Group copy = *group;
      // A delimited group is walked with its own cursor and outside any run, so marks pair up
      // within one nesting level and not across a delimiter.
      std::size_t inner = 0;
      if (copy.stream) copy.stream = std::make_shared<const Trees>(regroup_marks(*copy.stream, inner, false));
      out.push_back(std::move(copy));
    } else {
      out.push_back(t);
    }
  }
  return out;
}

}  // namespace

// Positions refer to the rewritten text, not to the source passed in. An opening mark is one
// character but its word takes 15, so the `a` in a text that starts with the mark and `a` is at
// column 16.
std::uint32_t TestHost::stream_from_marked_source(std::string_view source, std::string_view file) {
  std::string text;
  for (std::size_t i = 0; i < source.size();) {
    if (source.substr(i).starts_with(kOpenMark)) {
      text += kOpenWord;
      i += kOpenMark.size();
    } else if (source.substr(i).starts_with(kCloseMark)) {
      text += kCloseWord;
      i += kCloseMark.size();
    } else {
      text += source[i++];
    }
  }
  std::uint32_t lexed = stream_from_source(text, file);
  std::size_t at = 0;
  Trees trees = regroup_marks(this->trees(lexed), at, false);
  // The stream made for lexing is a by-product. Left alive, it would show up in live_handles. The
  // regrouped list was built separately and does not depend on it.
  release(lexed);
  return stream_from_trees(std::move(trees));
}

std::uint32_t TestHost::stream_from_trees(Trees trees) {
  return alloc_stream(std::make_shared<Trees>(std::move(trees)));
}

std::uint32_t TestHost::empty_stream() { return alloc_stream(std::make_shared<Trees>()); }

bool TestHost::is_live(std::uint32_t stream) const { return streams_.count(stream) != 0; }

// The reference stays good only while some handle or group still shares the trees; copy them
// before releasing the stream if they are needed later.
const Trees& TestHost::trees(std::uint32_t stream) const {
  auto it = streams_.find(stream);
  if (it == streams_.end()) throw std::out_of_range("stream " + std::to_string(stream) + " is not live");
  return *it->second;
}

// In ascending order, which is also the order of creation, since the map is sorted and handles
// only grow.
std::vector<std::uint32_t> TestHost::live_handles() const {
  std::vector<std::uint32_t> out;
  for (const auto& [h, trees] : streams_) out.push_back(h);
  return out;
}

void TestHost::release(std::uint32_t stream) {
  if (streams_.erase(stream) == 0)
    throw std::invalid_argument("release: stream " + std::to_string(stream) + " is not live");
}

// The new handle shares the same tree list. That is sound because lists are not changed once they
// have a handle; operations that combine streams build new ones.
std::uint32_t TestHost::clone_stream(std::uint32_t stream) {
  trees(stream);  // must be live
  return alloc_stream(streams_.at(stream));
}

// Consumes both streams and returns a new one. The handles must differ, because the second release
// throws when the first has already removed the stream.
std::uint32_t TestHost::concat(std::uint32_t first, std::uint32_t second) {
  // A copy to append to, since the original list may be shared with clones or with a group.
  Trees all = trees(first);
  const Trees& rest = trees(second);
  all.insert(all.end(), rest.begin(), rest.end());
  release(first);
  release(second);
  return alloc_stream(std::make_shared<Trees>(std::move(all)));
}

// Consumes the stream and returns a new one that holds a single group around its trees. The
// group's spans are made from its content: for `a b` at 0..3, the opening is 0..0, the closing
// 3..3 and the whole 0..3.
std::uint32_t TestHost::group(host::Delimiter delimiter, std::uint32_t stream) {
  SharedTrees content = streams_.count(stream) ? streams_.at(stream) : nullptr;
  if (!content) throw std::invalid_argument("group: stream " + std::to_string(stream) + " is not live");
  release(stream);
  // The span that stands for a tree as a whole. The indices follow the order of the variant's
  // alternatives.
  auto primary = [](const Tree& t) {
    switch (t.index()) {
      case 0: return std::get<Group>(t).entire;
      case 1: return std::get<Punct>(t).span;
      case 2: return std::get<Ident>(t).span;
      default: return std::get<Literal>(t).span;
    }
  };
  Group g;
  g.delimiter = delimiter;
  if (content->empty()) {
    // There is no token to take a place from, so all three spans fall back to the call site.
    g.open = g.close = g.entire = kCallSite;
  } else {
    // Copies, because the derive_span calls below append to spans_, which may move its elements.
    const SpanRecord first = spans_[primary(content->front())];
    const SpanRecord last = spans_[primary(content->back())];
    std::uint32_t first_id = primary(content->front()), last_id = primary(content->back());
    g.open = derive_span(first_id, first.begin, first.begin);
    g.close = derive_span(last_id, last.end, last.end);
    // Offsets in different texts cannot form one range. In that case the whole span is a copy of
    // the first tree's range.
    bool joinable = is_positional(first) && is_positional(last) && first.text == last.text;
    g.entire = joinable ? derive_span(first_id, first.begin, last.end) : derive_span(first_id, first.begin, first.end);
  }
  g.stream = std::move(content);
  return alloc_stream(std::make_shared<Trees>(Trees{Tree(std::move(g))}));
}

// ---- Inspection ----------------------------------------------------------------

namespace {

// A piece of printed output; a delimited group is one piece, already joined with its content. When
// joint is set, no space follows it.
struct Atom {
  std::string text;
  bool joint;
};

std::string join_atoms(const std::vector<Atom>& atoms) {
  std::string out;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    // One space between pieces unless the left one is joint, so a path prints as "a :: b": the
    // first colon is joint, the second is not.
    if (i > 0 && !atoms[i - 1].joint) out += ' ';
    out += atoms[i].text;
  }
  return out;
}

// Content of an invisible group is added to the surrounding list, so it takes part in the spacing
// there: if it ends in joint punctuation, the next token outside follows without a space.
void collect_atoms(const Trees& trees, std::vector<Atom>& out) {
  for (const Tree& t : trees) {
    if (const auto* g = std::get_if<Group>(&t)) {
      if (g->delimiter == host::Delimiter::None) {
        if (g->stream) collect_atoms(*g->stream, out);  // shown as its content only
        continue;
      }
      std::vector<Atom> inner;
      if (g->stream) collect_atoms(*g->stream, inner);
      out.push_back(Atom{
          std::string(delimiter_open(g->delimiter)) + join_atoms(inner) + std::string(delimiter_close(g->delimiter)),
          false});
    } else if (const auto* p = std::get_if<Punct>(&t)) {
      out.push_back(Atom{std::string(1, p->ch), p->joint});
    } else if (const auto* i = std::get_if<Ident>(&t)) {
      out.push_back(Atom{(i->raw ? "r#" : "") + i->text, false});
    } else {
      out.push_back(Atom{literal_source(std::get<Literal>(t)), false});
    }
  }
}

}  // namespace

std::string TestHost::to_source(const Trees& trees) const {
  std::vector<Atom> atoms;
  collect_atoms(trees, atoms);
  return join_atoms(atoms);
}

std::string TestHost::to_source(std::uint32_t stream) const { return to_source(trees(stream)); }

// Lists the tokens in source order, with an opening and a closing entry per group at the group's
// own depth and the content one deeper. Invisible groups get both entries as well, with empty
// text, although to_source hides them.
std::vector<FlatToken> TestHost::flatten(const Trees& trees) const {
  std::vector<FlatToken> out;
  auto walk = [&](auto& self, const Trees& level, int depth) -> void {
    for (const Tree& t : level) {
      FlatToken f;
      f.depth = depth;
      if (const auto* g = std::get_if<Group>(&t)) {
        f.kind = FlatToken::Kind::Open;
        f.text = delimiter_open(g->delimiter);
        f.span = g->open;
        f.where = where(g->open);
        // Set on the opening entry alone; the closing entry carries just its own place.
        f.entire_where = where(g->entire);
        out.push_back(f);
        if (g->stream) self(self, *g->stream, depth + 1);
        FlatToken c;
        c.kind = FlatToken::Kind::Close;
        c.text = delimiter_close(g->delimiter);
        c.span = g->close;
        c.where = where(g->close);
        c.depth = depth;
        out.push_back(c);
        continue;
      }
      if (const auto* p = std::get_if<Punct>(&t)) {
        f.kind = FlatToken::Kind::Punct;
        f.text = std::string(1, p->ch);
        f.joint = p->joint;
        f.span = p->span;
      } else if (const auto* i = std::get_if<Ident>(&t)) {
        f.kind = FlatToken::Kind::Ident;
        f.text = (i->raw ? "r#" : "") + i->text;
        f.span = i->span;
      } else {
        const auto& l = std::get<Literal>(t);
        f.kind = FlatToken::Kind::Literal;
        f.text = literal_source(l);
        f.span = l.span;
      }
      f.where = where(f.span);
      out.push_back(f);
    }
  };
  walk(walk, trees, 0);
  return out;
}

std::vector<FlatToken> TestHost::flatten(std::uint32_t stream) const { return flatten(trees(stream)); }

// Finds every `::core::compile_error! { "text" }` at any depth and reports its message, the place
// of the first colon and that of the literal. Other spellings, such as one without the leading
// colons or with parentheses, are passed over.
std::vector<CompileError> TestHost::compile_errors(const Trees& trees) const {
  std::vector<CompileError> out;
  auto punct = [](const Tree& t, char ch, bool need_joint) {
    const auto* p = std::get_if<Punct>(&t);
    // The first colon of each pair must be joint. For the others either spacing is accepted, so
    // need_joint = false does not demand a lone character.
    return p != nullptr && p->ch == ch && (!need_joint || p->joint);
  };
  auto ident = [](const Tree& t, std::string_view text) {
    const auto* i = std::get_if<Ident>(&t);
    return i != nullptr && !i->raw && i->text == text;
  };
  auto walk = [&](auto& self, const Trees& level) -> void {
    for (std::size_t i = 0; i < level.size(); ++i) {
      // Done before the length test below, so groups near the end of a level are searched too.
      // Errors inside a group are listed before those that start later on its level.
      if (const auto* g = std::get_if<Group>(&level[i]); g && g->stream) self(self, *g->stream);
      // The pattern is eight trees long: seven tokens and the braces. On a level of exactly eight,
      // only i = 0 can start one.
      if (i + 8 > level.size()) continue;
      const Tree* t = &level[i];
      if (!(punct(t[0], ':', true) && punct(t[1], ':', false) && ident(t[2], "core") && punct(t[3], ':', true) &&
            punct(t[4], ':', false) && ident(t[5], "compile_error") && punct(t[6], '!', false)))
        continue;
      const auto* g = std::get_if<Group>(&t[7]);
      if (g == nullptr || g->delimiter != host::Delimiter::Brace || !g->stream || g->stream->size() != 1) continue;
      const auto* lit = std::get_if<Literal>(&g->stream->front());
      if (lit == nullptr || lit->suffix) continue;
      std::optional<std::string> value;
      if (lit->kind == host::LitKind::Str)
        value = unescape_str(lit->symbol);
      else if (lit->kind == host::LitKind::StrRaw)
        value = lit->symbol;
      else
        continue;
      // An invalid escape keeps the literal's text, marked, so that a test sees it.
      out.push_back(CompileError{value ? *value : "<invalid escape> " + lit->symbol, where(std::get<Punct>(t[0]).span),
                                 where(lit->span)});
    }
  };
  walk(walk, trees);
  return out;
}

std::vector<CompileError> TestHost::compile_errors(std::uint32_t stream) const { return compile_errors(trees(stream)); }

// ---- Answering requests --------------------------------------------------------

void TestHost::protocol_error(std::string message) {
  // Records the message and throws, so it does not return. Callers rely on this and go on without
  // a check of their own after it. serve turns the exception into the answer.
  std::string text = std::string(current_request_) + ": " + message;
  errors_.push_back(text);
  throw Failure{"test host: " + text};
}

// The live stream a request names, or a failure answer for a zero, stale or
// unknown handle.
std::map<std::uint32_t, SharedTrees>::iterator TestHost::find_stream(WireReader& r) {
  std::uint32_t h = r.u32();
  // The error list names the cause, while the plug-in is answered with the text of a failed unwrap
  // and not with the usual "test host" message.
  if (h == 0) {
    errors_.push_back(std::string(current_request_) + ": zero stream handle");
    throw Failure{"called `Option::unwrap()` on a `None` value"};
  }
  auto it = streams_.find(h);
  if (it == streams_.end())
    protocol_error(h < next_stream_ ? "stream " + std::to_string(h) + " used after it was released"
                                    : "unknown stream " + std::to_string(h));
  return it;
}

// For requests that consume a stream: the handle is dead from here on, even if the request then
// fails in ready(). Naming it again, in the same request too, is reported as use after release.
SharedTrees TestHost::take_stream(WireReader& r) {
  auto it = find_stream(r);
  SharedTrees trees = std::move(it->second);
  streams_.erase(it);
  return trees;
}

// For requests that only look: the handle stays live, and the returned pointer shares the trees.
SharedTrees TestHost::stream_ref(WireReader& r) { return find_stream(r)->second; }

std::uint32_t TestHost::read_span(WireReader& r) {
  std::uint32_t s = r.u32();
  // Zero names no span, so it is refused like an id past the table. Handlers can index spans_ with
  // the result directly.
  if (s == 0 || s >= spans_.size()) protocol_error("unknown span " + std::to_string(s));
  return s;
}

// Reads the layout that write_tree produces, with the same four tags. A group's content travels as
// a stream handle and is consumed, so its trees move into the group without being sent again.
Tree TestHost::read_tree(WireReader& r) {
  switch (r.u8()) {
    case 0: {
      Group g;
      std::uint8_t d = r.u8();
      if (d > 3) throw MalformedMessage{"delimiter " + std::to_string(d)};
      g.delimiter = static_cast<host::Delimiter>(d);
      // A missing stream leaves the pointer null, which differs from an empty list; code that
      // walks groups has to test for it.
      if (r.some()) g.stream = take_stream(r);
      g.open = read_span(r);
      g.close = read_span(r);
      g.entire = read_span(r);
      return g;
    }
    case 1: {
      Punct p;
      p.ch = static_cast<char>(r.u8());
      p.joint = r.boolean();
      p.span = read_span(r);
      if (!is_punct_char(p.ch)) protocol_error("punct character " + std::to_string(p.ch) + " is not punctuation");
      return p;
    }
    case 2: {
      Ident i;
      i.text = r.str();
      i.raw = r.boolean();
      i.span = read_span(r);
      if (!plausible_ident(i.text)) protocol_error("`" + i.text + "` is not an identifier");
      return i;
    }
    case 3: {
      Literal l;
      std::uint8_t k = r.u8();
      if (k > 10) throw MalformedMessage{"literal kind " + std::to_string(k)};
      l.kind = static_cast<host::LitKind>(k);
      // The count is present for raw kinds alone. write_literal applies the same test; if the two
      // differed, all later fields would be read from the wrong offset.
      if (host::has_hashes(l.kind)) l.hashes = r.u8();
      l.symbol = r.str();
      if (r.some()) l.suffix = r.str();
      l.span = read_span(r);
      return l;
    }
    default: throw MalformedMessage{"token tree tag"};
  }
}

void TestHost::write_literal(WireWriter& w, const Literal& l) {
  w.u8(static_cast<std::uint8_t>(l.kind));
  if (host::has_hashes(l.kind)) w.u8(l.hashes);
  w.str(l.symbol);
  if (l.suffix) {
    w.some();
    w.str(*l.suffix);
  } else {
    w.none();
  }
  w.u32(l.span);
}

// Writing has a side effect: a group with content puts a new live stream on the host, which the
// receiver must consume or drop, or it counts as a leak in expand.
void TestHost::write_tree(WireWriter& w, const Tree& tree) {
  if (const auto* g = std::get_if<Group>(&tree)) {
    w.u8(0);
    w.u8(static_cast<std::uint8_t>(g->delimiter));
    if (g->stream) {
      w.some();
      w.u32(alloc_stream(g->stream));  // each group's content gets a handle of its own
    } else {
      w.none();
    }
    w.u32(g->open);
    w.u32(g->close);
    w.u32(g->entire);
  } else if (const auto* p = std::get_if<Punct>(&tree)) {
    w.u8(1);
    w.u8(static_cast<std::uint8_t>(p->ch));
    w.boolean(p->joint);
    w.u32(p->span);
  } else if (const auto* i = std::get_if<Ident>(&tree)) {
    w.u8(2);
    w.str(i->text);
    w.boolean(i->raw);
    w.u32(i->span);
  } else {
    w.u8(3);
    write_literal(w, std::get<Literal>(tree));
  }
}

EmittedDiagnostic TestHost::read_diagnostic(WireReader& r, int depth) {
  // The nesting is set by the message, so it is bounded to protect the stack. The outermost
  // diagnostic has depth 0, and depth 64 is still accepted.
  if (depth > 64) throw MalformedMessage{"diagnostic nesting"};
  EmittedDiagnostic d;
  d.level = r.u8();
  if (d.level > 3) throw MalformedMessage{"diagnostic level " + std::to_string(d.level)};
  d.message = r.str();
  // The count is not checked up front. Each element takes bytes from the message, so an excessive
  // count ends in a "message ends early" error.
  for (std::uint64_t n = r.usize(), i = 0; i < n; ++i) d.spans.push_back(read_span(r));
  for (std::uint64_t n = r.usize(), i = 0; i < n; ++i) d.children.push_back(read_diagnostic(r, depth + 1));
  return d;
}

// The bridge calls a plain function with a context pointer. call_impl passes the host itself as
// that pointer.
host::Buffer TestHost::request_trampoline(void* context, host::Buffer request) {
  return static_cast<TestHost*>(context)->serve(request);
}

// Answers one request in the buffer that brought it and returns that buffer to the caller. The
// method runs first and writes into a separate vector, because the reader is still using the
// request's bytes. Protocol faults become error answers here, so the plug-in sees them as failed
// requests.
host::Buffer TestHost::serve(host::Buffer buf) {
  ++request_total_;
  // Outside a call call_lineage_ is 0, and a foreign buffer's lineage is 0 as well, so equality
  // alone would accept it. lineage_of has released the ledger mutex again before the block below
  // takes it.
  if (call_lineage_ == 0 || lineage_of(buf) != call_lineage_) {
    std::lock_guard lock(ledger().mutex);
    ++buffer_stats_.foreign_request_buffers;
  }
  std::vector<std::uint8_t> out;
  // Stands in for the method's name in error messages until the tag has been read.
  current_request_ = "request";
  try {
    if (!in_call_) protocol_error("made outside a call");
    if (serving_) protocol_error("made while another request is being answered");
    // Made after the test above, so that a nested request, for instance one made by the observer,
    // fails without clearing the flag of the outer one.
    FlagScope serving(serving_);
    WireReader r(buf.data, buf.len);
    std::uint8_t tag = r.u8();
    // Guards the counter array below and the handler table in answer, both of which are indexed by
    // this tag.
    if (tag >= kMethodCount) protocol_error("unknown method " + std::to_string(tag));
    auto method = static_cast<Method>(tag);
    current_request_ = method_name(method);
    ++request_by_method_[tag];

    std::optional<ScheduledFailure> injected;
    for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it) {
      // Each request of the method counts an entry down, and the entry fires at zero: one
      // scheduled with nth = 3 goes 3, 2, 1 and then fails the third request. A fired entry is
      // removed, so it fails one request only.
      if (it->method == method && --it->remaining == 0) {
        injected = std::move(*it);
        scheduled_.erase(it);
        break;
      }
    }
    if (observer_) {
      try {
        observer_(method);
      } catch (...) {
        // Whatever the observer throws is turned into a Failure, which the handler below knows how
        // to answer.
        throw Failure{"test host: the request observer failed"};
      }
    }
    // The handler writes here, and the bytes are copied behind the Ok tag only if it returns. A
    // handler that fails halfway therefore leaves no partial value in the answer.
    std::vector<std::uint8_t> value;
    WireWriter w(value);
    answer(method, r, w, injected);
    out.push_back(0);  // Ok
    out.insert(out.end(), value.begin(), value.end());
  } catch (const MalformedMessage& m) {
    std::string text = std::string(current_request_) + ": malformed: " + m.what;
    errors_.push_back(text);
    out.clear();
    WireWriter w(out);
    // An error with a text: the Err tag, then the Some tag, then the string.
    w.none();
    w.some();
    w.str("test host: " + text);
  } catch (const Failure& f) {
    out.clear();
    WireWriter w(out);
    w.none();  // Err
    if (f.text) {
      w.some();
      w.str(*f.text);
    } else {
      w.none();
    }
  }
  // The answer overwrites the request, in the same buffer, grown through the
  // buffer's own reserve function.
  buf.len = 0;
  // With the length set to 0, reserve measures from the start and copies no old bytes. An answer
  // of 100 bytes in a buffer of 20 needs 0 + 100 and gets max(100, 40) = 100.
  if (buf.capacity < out.size()) buf = buf.reserve(buf, out.size());
  std::memcpy(buf.data, out.data(), out.size());
  buf.len = out.size();
  return buf;
}

// ---- Answers: a handler per method -------------------------------------------

// One request being answered: its arguments, still to be read, and the
// answer's value, written after the Ok tag.
struct TestHost::Request {
  WireReader& in;
  WireWriter& out;
  const std::optional<ScheduledFailure>& injected;
  // Called once the arguments are read: the request is complete, and an
  // injected failure answers it now.
  void ready() const {
    // Every handler calls this after its last read and before it writes an answer. Stream handles
    // are already consumed by then, so an injected failure still takes ownership of them. A
    // malformed request is reported as such even when a failure is due.
    if (!in.at_end()) throw MalformedMessage{"trailing bytes"};
    if (injected) throw Failure{injected->text};
  }
};

// The span's record if it has a place, otherwise null. The pointer leads into spans_, so read what
// is needed from it before a call that adds a span.
const SpanRecord* TestHost::positional(std::uint32_t span) const {
  return is_positional(spans_[span]) ? &spans_[span] : nullptr;
}

void TestHost::answer(Method method, WireReader& in, WireWriter& out, const std::optional<ScheduledFailure>& injected) {
  using Handler = void (TestHost::*)(Request&);
  // Filled from the macro list in order, so a method's number is its index. A method added to the
  // list needs an answer_ member of the same name, or this does not compile.
  static constexpr Handler kHandlers[kMethodCount] = {
#define VORNIC_HANDLER(name) &TestHost::answer_##name,
      VORNIC_TEST_HOST_METHODS(VORNIC_HANDLER)
#undef VORNIC_HANDLER
  };
  Request q{in, out, injected};
  (this->*kHandlers[static_cast<std::size_t>(method)])(q);
}

void TestHost::answer_injected_env_var(Request& q) {
  std::string var = q.in.str();
  q.ready();
  auto it = injected_env_.find(var);
  if (it != injected_env_.end() && it->second) {
    q.out.some();
    q.out.str(*it->second);
  } else {
    q.out.none();
  }
}

void TestHost::answer_track_env_var(Request& q) {
  std::string var = q.in.str();
  std::optional<std::string> value;
  if (q.in.some()) value = q.in.str();
  q.ready();
  tracked_env_.emplace_back(std::move(var), std::move(value));
}

void TestHost::answer_track_path(Request& q) {
  std::string path = q.in.str();
  q.ready();
  tracked_paths_.push_back(std::move(path));
}

// Accepts a source that is exactly one literal, or a minus sign directly followed by a number, and
// answers with the literal or an error text. "-1" lexes as the punctuation 0..1 and the integer
// 1..2 and becomes one literal with symbol "-1"; "- 1" is refused because the two do not touch.
void TestHost::answer_literal_from_str(Request& q) {
  std::string source = q.in.str();
  q.ready();
  std::size_t text = add_text("<from_text>", source);
  syntax::LexResult lexed = syntax::lex(source);
  const auto& ts = lexed.trees;
  // True when the tree at i is the last one, is a literal and reaches the end of the source, so
  // trailing spaces or comments are refused.
  auto literal_at = [&](std::size_t i) {
    return lexed.ok() && ts.size() == i + 1 && ts[i].kind == syntax::LexedTree::Kind::Literal &&
           ts[i].end == source.size();
  };
  std::optional<Literal> lit;
  if (literal_at(0) && ts[0].begin == 0) {
    lit = Literal{ts[0].lit_kind, ts[0].hashes, std_string(ts[0].text), std_string(ts[0].suffix), 0};
  } else if (literal_at(1) && ts[0].kind == syntax::LexedTree::Kind::Punct && ts[0].ch == '-' && ts[0].begin == 0 &&
             ts[0].end == ts[1].begin &&
             (ts[1].lit_kind == host::LitKind::Integer || ts[1].lit_kind == host::LitKind::Float)) {
    lit = Literal{ts[1].lit_kind, 0, "-" + std_string(ts[1].text), std_string(ts[1].suffix), 0};
  }
  if (lit) {
    // Covers the whole source, the minus sign included, in the text added above.
    lit->span = text_span(SpanRecord::Kind::FromText, text, 0, source.size());
    q.out.some();
    write_literal(q.out, *lit);
  } else {
    q.out.none();
    q.out.str(lexed.ok() ? "not a literal: " + source : std_string(lexed.error->message));
  }
}

void TestHost::answer_emit_diagnostic(Request& q) {
  EmittedDiagnostic d = read_diagnostic(q.in, 0);
  q.ready();
  diagnostics_.push_back(std::move(d));
}

void TestHost::answer_ts_drop(Request& q) {
  // The returned pointer is discarded, which frees the trees unless a clone or a group still
  // shares them.
  take_stream(q.in);
  q.ready();
}

void TestHost::answer_ts_clone(Request& q) {
  SharedTrees s = stream_ref(q.in);
  q.ready();
  q.out.u32(alloc_stream(std::move(s)));
}

void TestHost::answer_ts_is_empty(Request& q) {
  SharedTrees s = stream_ref(q.in);
  q.ready();
  q.out.boolean(s->empty());
}

void TestHost::answer_ts_expand_expr(Request& q) {
  // Read for its check alone: a dead handle is still reported, and a live one stays with the
  // caller.
  stream_ref(q.in);
  q.ready();
  q.out.none();  // Err(()): this host expands nothing
}

// The source is stored as a text of its own first, so that the new tokens' spans have something to
// point into. It stays stored even when it does not lex.
void TestHost::answer_ts_from_str(Request& q) {
  std::string source = q.in.str();
  q.ready();
  std::size_t text = add_text("<from_text>", source);
  std::string error;
  SharedTrees trees = lex_into_trees(text, SpanRecord::Kind::FromText, &error);
  if (trees) {
    q.out.some();
    q.out.u32(alloc_stream(std::move(trees)));
  } else {
    q.out.none();
    q.out.str(error);
  }
}

void TestHost::answer_ts_to_string(Request& q) {
  SharedTrees s = stream_ref(q.in);
  q.ready();
  q.out.str(to_source(*s));
}

void TestHost::answer_ts_from_token_tree(Request& q) {
  Tree t = read_tree(q.in);
  q.ready();
  // The new stream holds the one tree. If that is a group, its content came from a handle that
  // read_tree has consumed.
  q.out.u32(alloc_stream(std::make_shared<Trees>(Trees{std::move(t)})));
}

// The message holds an optional base stream, a count and that many trees, and the result keeps
// this order. The base is copied because its list may be shared with a clone; its handle is
// consumed all the same.
void TestHost::answer_ts_concat_trees(Request& q) {
  auto all = std::make_shared<Trees>();
  if (q.in.some()) *all = *take_stream(q.in);
  for (std::uint64_t n = q.in.usize(), i = 0; i < n; ++i) all->push_back(read_tree(q.in));
  q.ready();
  q.out.u32(alloc_stream(std::move(all)));
}

// Works as answer_ts_concat_trees does, but the parts are streams, each consumed as it is read. A
// handle listed twice fails on its second use.
void TestHost::answer_ts_concat_streams(Request& q) {
  auto all = std::make_shared<Trees>();
  if (q.in.some()) *all = *take_stream(q.in);
  for (std::uint64_t n = q.in.usize(), i = 0; i < n; ++i) {
    SharedTrees part = take_stream(q.in);
    all->insert(all->end(), part->begin(), part->end());
  }
  q.ready();
  q.out.u32(alloc_stream(std::move(all)));
}

// Consumes the stream and sends one level of it: the count, then the trees. Nested content goes
// out as new handles, which the plug-in opens with further requests.
void TestHost::answer_ts_into_trees(Request& q) {
  SharedTrees s = take_stream(q.in);
  q.ready();
  q.out.usize(s->size());
  for (const Tree& t : *s) write_tree(q.out, t);
}

void TestHost::answer_span_debug(Request& q) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  q.out.str("#" + std::to_string(s) + " " + where(s));
}

void TestHost::answer_span_parent(Request& q) {
  // The answer does not depend on the span, but reading it checks the id and moves the reader to
  // the end, which ready() insists on.
  read_span(q.in);
  q.ready();
  q.out.none();
}

void TestHost::answer_span_source(Request& q) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  q.out.u32(s);
}

void TestHost::answer_span_byte_range(Request& q) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  const SpanRecord* p = positional(s);
  // A span without a place is given as the empty range 0..0.
  q.out.usize(p ? p->begin : 0);
  q.out.usize(p ? p->end : 0);
}

void TestHost::answer_span_start(Request& q) { answer_span_edge(q, Edge::Start); }

void TestHost::answer_span_end(Request& q) { answer_span_edge(q, Edge::End); }

// A span of no width at the start or end of the span read, where it has a place.
void TestHost::answer_span_edge(Request& q, Edge edge) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  const SpanRecord* p = positional(s);
  if (!p) {
    q.out.u32(s);
    return;
  }
  // Copied out of the record before derive_span adds to the table that p points into.
  std::size_t at = edge == Edge::Start ? p->begin : p->end;
  q.out.u32(derive_span(s, at, at));
}

void TestHost::answer_span_line(Request& q) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  const SpanRecord* p = positional(s);
  q.out.usize(p ? p->line : 1);
}

void TestHost::answer_span_column(Request& q) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  const SpanRecord* p = positional(s);
  q.out.usize(p ? p->column : 1);
}

void TestHost::answer_span_file(Request& q) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  // A span without a place gets a made-up name in angle brackets, such as "<call_site>".
  q.out.str(positional(s) ? texts_[spans_[s].text].file : "<" + where(s) + ">");
}

void TestHost::answer_span_local_file(Request& q) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  // Only tokens of a source given to the host have a local file. Text that was lexed at the
  // plug-in's request has a place but no file, and answers none.
  if (spans_[s].kind == SpanRecord::Kind::Source) {
    q.out.some();
    q.out.str(texts_[spans_[s].text].file);
  } else {
    q.out.none();
  }
}

// Joins two spans of one text into the smallest range that covers both, in either order: 4..6 and
// 10..12 give 4..12. Kind and resolution come from the first. Spans of different texts, or without
// a place, give none.
void TestHost::answer_span_join(Request& q) {
  std::uint32_t a = read_span(q.in), b = read_span(q.in);
  q.ready();
  const SpanRecord *pa = positional(a), *pb = positional(b);
  if (pa && pb && pa->text == pb->text) {
    std::size_t begin = std::min(pa->begin, pb->begin), end = std::max(pa->end, pb->end);
    q.out.some();
    q.out.u32(derive_span(a, begin, end));
  } else {
    q.out.none();
  }
}

// Takes a range relative to the span's start, with each bound included, excluded or open. For a
// span at 10..20, the bounds 1..=3 become from = 1 and to = 4, so the result is 11..14. A range
// that is reversed or longer than the span gives none.
void TestHost::answer_span_subspan(Request& q) {
  std::uint32_t s = read_span(q.in);
  // Turns a bound into a half-open offset: an included end and an excluded start both move up by
  // one. An open bound gives no value, and the default is chosen once the span's length is known.
  auto bound = [&](bool is_end) -> std::optional<std::uint64_t> {
    switch (q.in.u8()) {
      case 0: {
        std::uint64_t n = q.in.usize();
        return is_end ? n + 1 : n;
      }  // Included
      case 1: {
        std::uint64_t n = q.in.usize();
        return is_end ? n : n + 1;
      }                             // Excluded
      case 2: return std::nullopt;  // Unbounded
      default: throw MalformedMessage{"bound tag"};
    }
  };
  // The start comes first in the message. The two declarators are evaluated in order, so the reads
  // happen in that order too.
  std::optional<std::uint64_t> start = bound(false), end = bound(true);
  q.ready();
  const SpanRecord* p = positional(s);
  if (!p) {
    q.out.none();
    return;
  }
  std::uint64_t length = p->end - p->begin;
  std::uint64_t from = start.value_or(0), to = end.value_or(length);
  if (from > to || to > length) {
    q.out.none();
    return;
  }
  q.out.some();
  q.out.u32(derive_span(s, p->begin + static_cast<std::size_t>(from), p->begin + static_cast<std::size_t>(to)));
}

// The result keeps the place of the first span and takes only the resolution from the second,
// under a new id. The original record stays as it was, since other tokens may use it.
void TestHost::answer_span_resolved_at(Request& q) {
  std::uint32_t s = read_span(q.in), at = read_span(q.in);
  q.ready();
  SpanRecord copy = spans_[s];
  copy.resolved_at = at;
  q.out.u32(add_span(copy));
}

void TestHost::answer_span_source_text(Request& q) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  if (const SpanRecord* p = positional(s)) {
    q.out.some();
    q.out.str(std::string_view(texts_[p->text].text).substr(p->begin, p->end - p->begin));
  } else {
    q.out.none();
  }
}

// Answers with the position in saved_spans_, from 0. The list is not cleared between calls, so an
// id saved in one call can be recovered in a later one on the same host.
void TestHost::answer_span_save_span(Request& q) {
  std::uint32_t s = read_span(q.in);
  q.ready();
  saved_spans_.push_back(s);
  q.out.usize(saved_spans_.size() - 1);
}

void TestHost::answer_span_recover_proc_macro_span(Request& q) {
  std::size_t id = q.in.usize();
  q.ready();
  // Tested after ready(), so a request that is both malformed and out of range is reported as
  // malformed.
  if (id >= saved_spans_.size()) protocol_error("no saved span " + std::to_string(id));
  q.out.u32(saved_spans_[id]);
}

// Valid means that the text lexes to one identifier that is not raw and covers it from end to end,
// so "a b", " a" and an empty text are refused. On success the text is sent back as it was
// received.
void TestHost::answer_symbol_normalize_and_validate_ident(Request& q) {
  std::string text = q.in.str();
  q.ready();
  syntax::LexResult lexed = syntax::lex(text);
  bool valid = lexed.ok() && lexed.trees.size() == 1 && lexed.trees[0].kind == syntax::LexedTree::Kind::Ident &&
               !lexed.trees[0].raw && lexed.trees[0].begin == 0 && lexed.trees[0].end == text.size();
  if (valid) {
    q.out.some();
    q.out.str(text);
  } else {
    q.out.none();  // Err(())
  }
}

// ---- Calls -----------------------------------------------------------------------

Reply TestHost::call(RunEntry entry, std::uint32_t arguments, std::uint32_t item, bool force_show_panics) {
  // Mistakes in the inputs are recorded, but the call goes ahead, so the plug-in's own handling of
  // a bad handle still runs.
  for (std::uint32_t h : {arguments, item})
    if (!is_live(h)) errors_.push_back("call: input stream " + std::to_string(h) + " is not live");
  if (arguments == item) errors_.push_back("call: the same stream passed twice");
  return call_impl(entry, arguments, item, force_show_panics);
}

// Passes the handles on unchecked, for tests that hand over zero, stale or equal handles on
// purpose and want no error recorded for it beforehand.
Reply TestHost::call_raw(RunEntry entry, std::uint32_t arguments, std::uint32_t item, bool force_show_panics) {
  return call_impl(entry, arguments, item, force_show_panics);
}

// Runs the entry once: packs the input, lends the host out as the request handler, decodes the
// reply and drops the reply's buffer. The state that marks a call in progress is set before the
// entry and cleared at the end, so one host runs one call at a time.
Reply TestHost::call_impl(RunEntry entry, std::uint32_t arguments, std::uint32_t item, bool force_show_panics) {
  Reply reply;
  // Returns before anything is changed, so the outer call's lineage and error list stay intact.
  if (in_call_) {
    errors_.push_back("call: a call is already in progress on this host");
    return reply;
  }
  std::vector<std::uint8_t> input;
  WireWriter w(input);
  // The entry reads these five fields by position, so the order is fixed: the three sites, then
  // the arguments and the item. Together they take 5 * 4 = 20 bytes.
  w.u32(kDefSite);
  w.u32(kCallSite);
  w.u32(kMixedSite);
  w.u32(arguments);
  w.u32(item);

  // Saved and put back at the end, because a call on another host may be in progress on this
  // thread.
  std::vector<std::string>* saved_sink = t_call_errors;
  t_call_errors = &errors_;
  // Exactly as large as the inputs: anything more must grow through reserve.
  host::Buffer buf = new_host_buffer(input.size(), &buffer_stats_, &call_lineage_);
  std::memcpy(buf.data, input.data(), input.size());
  buf.len = input.size();

  host::Buffer out;
  {
    FlagScope calling(in_call_);
    out = entry(host::BridgeConfig{buf, &request_trampoline, this, force_show_panics});
  }

  // Must come before the buffer is dropped, since the ledger forgets it then. A buffer that is not
  // the host's own has lineage 0, which cannot equal that of a call.
  reply.reply_in_input_buffer = lineage_of(out) == call_lineage_;
  current_request_ = "reply";
  try {
    WireReader r(out.data, out.len);
    // Four replies are possible: success with or without a stream, and a panic with or without a
    // text.
    if (r.some()) {
      reply.ok = true;
      if (r.some()) {
        std::uint32_t h = r.u32();
        if (h == 0)
          errors_.push_back("reply: zero stream handle");
        else if (!is_live(h))
          errors_.push_back("reply: stream " + std::to_string(h) + " is not live");
        // Stored even when an error was just recorded for it, so a test can see which handle came
        // back. Check is_live before using it.
        reply.stream = h;
      }
    } else if (r.some()) {
      reply.panic_text = r.str();
    }
    if (!r.at_end()) errors_.push_back("reply: trailing bytes");
  } catch (const MalformedMessage& m) {
    errors_.push_back("reply: malformed: " + m.what);
    // Throws away what was decoded so far, so that a broken message is not taken for a partial
    // success.
    reply = Reply{};
  }
  if (out.drop != nullptr)
    out.drop(out);
  else
    errors_.push_back("reply: the buffer has no drop function");
  // Cleared after the drop, so that problems in dropping the reply are still recorded as part of
  // this call.
  call_lineage_ = 0;
  t_call_errors = saved_sink;
  return reply;
}

// Runs a macro on two source texts and gathers the result in one record: the output as text,
// tokens and compile errors, the leaked handles and the errors of this call. The reply's stream
// stays live, and releasing it is up to the caller.
Expansion TestHost::expand(RunEntry entry, std::string_view arguments_source, std::string_view item_source,
                           bool force_show_panics) {
  std::uint32_t arguments = stream_from_source(arguments_source, kArgumentsFile);
  std::uint32_t item = stream_from_source(item_source, kMainFile);
  // Streams that the test itself held before the call. The two inputs are left out, so an input
  // that the plug-in does not consume counts as a leak.
  std::vector<std::uint32_t> before;
  for (std::uint32_t h : live_handles())
    if (h != arguments && h != item) before.push_back(h);
  std::size_t errors_before = errors_.size();

  Reply reply = call(entry, arguments, item, force_show_panics);

  Expansion e;
  e.ok = reply.ok;
  e.panic_text = reply.panic_text;
  e.stream = reply.stream;
  // A reply may name a dead stream, and reading its trees would throw. The output fields then stay
  // empty, and the error recorded in call_impl tells why.
  if (reply.stream && is_live(*reply.stream)) {
    e.output = to_source(*reply.stream);
    e.tokens = flatten(*reply.stream);
    e.compile_errors = compile_errors(*reply.stream);
  }
  for (std::uint32_t h : live_handles())
    if (h != reply.stream && std::find(before.begin(), before.end(), h) == before.end()) e.leaks.push_back(h);
  // Only the errors added since the call began; the host keeps the full list. With 2 errors before
  // and 3 after, the record holds the last one.
  e.errors.assign(errors_.begin() + static_cast<std::ptrdiff_t>(errors_before), errors_.end());
  return e;
}

}  // namespace vornic::testhost
