// The token trees of one input stream, taken apart one level at a time: a
// group's content is fetched from the compiler only when the parser enters
// that group. Every scope is a contiguous run of entries.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/token_tree.hpp"

namespace vornic::syntax {

// Deepest nesting of groups and of recursive grammar rules the parser
// follows; deeper input is refused rather than risking the stack.
inline constexpr int kMaxNesting = 128;

// How a group's content is fetched when the parser enters it.
enum class Entering : std::uint8_t {
  TakeApart,   // the group's own stream is taken apart
  KeepStream,  // a copy is taken apart: the group keeps its stream, to be printed whole
};

struct Entry {
  // A group keeps its stream here until it is entered or printed whole.
  host::TokenTree tree;
  bool entered = false;
  bool kept = false;  // entered as Entering::KeepStream
  std::uint32_t child_begin = 0;
  std::uint32_t child_end = 0;

  bool is_group() const noexcept { return tree.index() == 0; }
  const host::Group* group() const noexcept { return std::get_if<host::Group>(&tree); }
  const host::Ident* ident() const noexcept { return std::get_if<host::Ident>(&tree); }
  const host::Punct* punct() const noexcept { return std::get_if<host::Punct>(&tree); }
  const host::Literal* literal() const noexcept { return std::get_if<host::Literal>(&tree); }
  host::Span span() const { return host::span_of(tree); }
  // Where a refusal at this tree points: a group's opening delimiter.
  host::Span first_span() const {
    if (const host::Group* g = group()) return g->open;
    return span();
  }
};

struct Scope {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  // Where a refusal at the end of the scope points: the call site for a
  // stream from the compiler, the closing delimiter inside a group.
  host::Span span;
  host::Delimiter delimiter = host::Delimiter::None;
  bool top_level = true;

  std::uint32_t size() const noexcept { return end - begin; }
};

class TokenBuffer {
 public:
  // Takes the top level of `stream` apart (one request).
  TokenBuffer(host::TokenStream stream, host::Span scope_span);
  TokenBuffer(const TokenBuffer&) = delete;
  TokenBuffer& operator=(const TokenBuffer&) = delete;
  TokenBuffer(TokenBuffer&& other) noexcept;
  TokenBuffer& operator=(TokenBuffer&& other) noexcept;
  // Releases the streams still held, all together (host::TokenStream::release_all).
  ~TokenBuffer() { release_held(); }

  const Scope& root() const noexcept { return root_; }
  // The scope of a group's content; the first time, one request (two to keep
  // the stream: a copy, then its trees). Entering it again keeps the first way.
  Scope enter(std::uint32_t index, Entering how = Entering::TakeApart);

  // What stands at `index` once the invisible groups around it are looked
  // through. A `macro_rules!` fragment (`$l:lifetime`, `$p:path`, `$t:ty`,
  // ...) reaches the macro as an invisible group around its tokens, so the
  // content of such a group stands in its place; a group that holds just
  // one more invisible group is looked through too, up to kMaxNesting deep.
  // Enters the invisible groups it looks into. For any other tree, the
  // scope of that one tree.
  Scope look_through(std::uint32_t index);
  // The one tree at `index` as the parser reads it: the single tree its
  // invisible groups hold, or the tree itself.
  const Entry& token(std::uint32_t index);

  // Entries never move once made: references stay valid while groups are entered.
  const Entry& operator[](std::uint32_t i) const { return const_cast<TokenBuffer&>(*this)[i]; }
  Entry& operator[](std::uint32_t i) {
    // Chunk k holds kFirstChunk << k entries, from kFirstChunk * (2^k - 1) on.
    const std::uint32_t k = static_cast<std::uint32_t>(std::bit_width((i / kFirstChunk) + 1)) - 1;
    return chunks_[k][i - kFirstChunk * ((1u << k) - 1)];
  }

 private:
  static constexpr std::uint32_t kFirstChunk = 16;
  static constexpr std::size_t kMaxChunks = 28;  // room for every 32-bit index

  std::uint32_t append(std::vector<host::TokenTree>&& trees);
  void release_held() noexcept;
  // Chunks that double in size: appending is linear in all, a small stream
  // costs little, and no entry ever moves.
  std::array<std::unique_ptr<Entry[]>, kMaxChunks> chunks_;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  Scope root_;
};

// A run of entries of one scope, as one syntax node covers them.
struct TokenRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool empty() const noexcept { return begin == end; }
};

}  // namespace vornic::syntax
