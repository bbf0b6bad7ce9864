/*
 * Trees live in one growing run of entries. The constructor lays down the top level, and the first
 * enter() of a group appends that group's content behind everything already there and records the
 * run in the group's entry. look_through() and token() rest on enter(), so even reading through an
 * invisible group can grow the buffer.
 */
#include "syntax/parse/token_buffer.hpp"

#include <new>

#include "base/move.hpp"
#include "host/call/panic.hpp"

namespace vornic::syntax {

TokenBuffer::TokenBuffer(host::TokenStream stream, host::Span scope_span) {
  TreeIndex end = append(vornic::move(stream).into_trees());
  root_ = Scope{TreeIndex(0), end, scope_span, host::Delimiter::None, true};
}

TokenBuffer::TokenBuffer(TokenBuffer&& other) noexcept
    : chunks_(vornic::move(other.chunks_)),
      size_(vornic::exchange(other.size_, 0)),
      root_(other.root_),
      passed_over_(vornic::move(other.passed_over_)) {}

TokenBuffer& TokenBuffer::operator=(TokenBuffer&& other) noexcept {
  if (this != &other) {
    // Held streams are moved out before clear() destroys the entries that contain them.
    release_held();
    clear();
    chunks_ = vornic::move(other.chunks_);
    size_ = vornic::exchange(other.size_, 0);
    root_ = other.root_;
    passed_over_ = vornic::move(other.passed_over_);
  }
  return *this;
}

TokenBuffer::~TokenBuffer() {
  release_held();
  clear();
}

void TokenBuffer::release_held() noexcept {
  // The groups nobody printed: those of a copy that was taken apart, and all
  // of them after a refusal. One batch instead of a request each.
  List<host::TokenStream> held = vornic::move(passed_over_);
  for (TreeIndex i(0); i < TreeIndex(size_); ++i)
    if (host::Group* g = (*this)[i].tree.group(); g && g->stream.has_handle()) held.push_back(vornic::move(g->stream));
  host::TokenStream::release_all(vornic::move(held));
}

void TokenBuffer::clear() noexcept {
  std::uint32_t left = size_;
  for (Entry* chunk : chunks_) {
    // Only the last chunk can be partly filled: 600 entries leave 256, 256 and 88 alive.
    const std::uint32_t alive = left < kChunkMask + 1 ? left : kChunkMask + 1;
    for (std::uint32_t i = 0; i < alive; ++i) chunk[i].~Entry();
    left -= alive;
    ::operator delete (chunk, std::align_val_t{alignof(Entry)});
  }
  chunks_.clear();
  size_ = 0;
}

TreeIndex TokenBuffer::append(List<host::TokenTree>&& trees) {
  for (host::TokenTree& t : trees) {
    // Without this check size_ would wrap to 0 and new entries would overwrite the first ones.
    if (size_ == UINT32_MAX) host::panic("a token stream too large to take apart");
    if ((size_ & kChunkMask) == 0) {
      // The slot comes first, so a push_back that fails cannot leave an allocated chunk without an
      // owner.
      chunks_.push_back(nullptr);
      void* chunk = ::operator new (sizeof(Entry) << kChunkBits, std::align_val_t{alignof(Entry)});
      chunks_.back() = static_cast<Entry*>(chunk);
    }
    new (&(*this)[TreeIndex(size_)]) Entry{vornic::move(t), false, false, TreeIndex(), TreeIndex()};
    ++size_;
  }
  return TreeIndex(size_);
}

Scope TokenBuffer::enter(TreeIndex index, Entering how) {
  Entry& e = (*this)[index];
  host::Group& g = *e.tree.group();
  if (!e.entered) {
    // The index must name a group. With 10 entries held and three trees inside, the children
    // become the run from 10 up to 13; an empty group gets an equal begin and end.
    e.child_begin = TreeIndex(size_);
    e.kept = how == Entering::InnerAttributesOfACopy;
    e.child_end =
        append(e.kept ? g.stream.clone().into_trees_led_by("#!", passed_over_) : vornic::move(g.stream).into_trees());
    e.entered = true;
  }
  return Scope{e.child_begin, e.child_end, g.close, g.delimiter, false};
}

Scope TokenBuffer::look_through(TreeIndex index) {
  Scope scope{index, index.next(), (*this)[index].span(), host::Delimiter::None, false};
  // Content of no trees or of several ends the descent, as does a single tree that is not an
  // invisible group.
  for (int depth = 0; depth < kMaxNesting && scope.size() == 1; ++depth) {
    const host::Group* g = (*this)[scope.begin].group();
    if (g == nullptr || g->delimiter != host::Delimiter::None) break;
    scope = enter(scope.begin);
  }
  return scope;
}

const Entry& TokenBuffer::token(TreeIndex index) {
  const host::Group* g = (*this)[index].group();
  if (g == nullptr || g->delimiter != host::Delimiter::None) return (*this)[index];
  Scope inside = look_through(index);
  // An invisible group around `a + b` has three trees inside, so the group itself is returned.
  return (*this)[inside.size() == 1 ? inside.begin : index];
}

}  // namespace vornic::syntax
