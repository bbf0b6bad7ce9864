// The token trees of one input stream, taken apart one level at a time: a
// group's content is fetched from the compiler only when the parser enters
// that group. Every scope is a contiguous run of entries.
#pragma once
#include <cstdint>

#include "base/list.hpp"
#include "host/tokens/token_tree.hpp"
#include "syntax/parse/tree_index.hpp"

namespace vornic::syntax {

// Deepest nesting the parser follows; deeper input is refused rather than
// risking the stack. One level is one generic argument list, tuple,
// parenthesised, slice or array type, reference, bound, qualified path,
// pattern, expression group or operand, or invisible group. The costliest
// level takes about 1.1 KB of stack on x86-64 and aarch64 and 1.8 KB on
// s390x (g++ 12 at -Og), so the deepest input accepted needs less than
// 1 MiB everywhere (RewriteDepth.TheDeepestAcceptedInputsFitInOneMebibyteOfStack).
inline constexpr int kMaxNesting = 512;

// How a group's content is fetched when the parser enters it.
enum class Entering : std::uint8_t {
  TakeApart,  // the group's own stream is taken apart
  // A copy is taken apart and the group keeps its stream, to be printed
  // whole. Only inner attributes are read there (a body's): unless the
  // content opens with `#` `!`, nothing of it is decoded, and it reads as empty.
  InnerAttributesOfACopy,
};

struct Entry {
  // A group keeps its stream here until it is entered or printed whole.
  host::TokenTree tree;
  bool entered = false;
  bool kept = false;  // entered as Entering::InnerAttributesOfACopy
  TreeIndex child_begin;
  TreeIndex child_end;

  // Entered with its own stream taken apart: printed, it is rebuilt from
  // its content.
  bool taken_apart() const noexcept { return entered && !kept; }
  bool is_group() const noexcept { return tree.tag() == host::TreeTag::Group; }
  const host::Group* group() const noexcept { return tree.group(); }
  const host::Ident* ident() const noexcept { return tree.ident(); }
  const host::Punct* punct() const noexcept { return tree.punct(); }
  const host::Literal* literal() const noexcept { return tree.literal(); }
  host::Span span() const { return host::span_of(tree); }
  // Where a refusal at this tree points: a group's opening delimiter.
  host::Span first_span() const {
    if (const host::Group* g = group()) return g->open;
    return span();
  }
};

struct Scope {
  TreeIndex begin;
  TreeIndex end;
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
  ~TokenBuffer();

  const Scope& root() const noexcept { return root_; }
  // The scope of a group's content; the first time, one request (two to keep
  // the stream: a copy, then its trees). Entering it again keeps the first way.
  Scope enter(TreeIndex index, Entering how = Entering::TakeApart);

  // What stands at `index` once the invisible groups around it are looked
  // through. A `macro_rules!` fragment (`$l:lifetime`, `$p:path`, `$t:ty`,
  // ...) reaches the macro as an invisible group around its tokens, so the
  // content of such a group stands in its place; a group that holds just
  // one more invisible group is looked through too, up to kMaxNesting deep.
  // Enters the invisible groups it looks into. For any other tree, the
  // scope of that one tree.
  Scope look_through(TreeIndex index);
  // The one tree at `index` as the parser reads it: the single tree its
  // invisible groups hold, or the tree itself.
  const Entry& token(TreeIndex index);

  // Entries never move once made: references stay valid while groups are entered.
  const Entry& operator[](TreeIndex i) const { return chunks_[i.value() >> kChunkBits][i.value() & kChunkMask]; }
  Entry& operator[](TreeIndex i) { return chunks_[i.value() >> kChunkBits][i.value() & kChunkMask]; }
  // How many trees the buffer holds so far: every index handed out is below.
  std::uint32_t tree_count() const noexcept { return size_; }

 private:
  static constexpr std::uint32_t kChunkBits = 8;
  static constexpr std::uint32_t kChunkMask = (1u << kChunkBits) - 1;

  // Returns the end of the appended run.
  TreeIndex append(List<host::TokenTree>&& trees);
  void release_held() noexcept;
  void clear() noexcept;
  // Chunks of a fixed size, filled in place: appending is linear in all and
  // no entry ever moves. Only the first size_ entries are alive.
  List<Entry*> chunks_;
  std::uint32_t size_ = 0;
  Scope root_;
  // Streams of groups in content that was passed over undecoded.
  List<host::TokenStream> passed_over_;
};

// A run of entries of one scope, as one syntax node covers them.
struct TokenRange {
  TreeIndex begin;
  TreeIndex end;
  bool empty() const noexcept { return begin == end; }
  std::uint32_t size() const noexcept { return end - begin; }
  // The last tree of a range that is not empty.
  TreeIndex last() const noexcept { return TreeIndex(end.value() - 1); }
};

}  // namespace vornic::syntax
