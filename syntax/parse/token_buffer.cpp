#include "syntax/parse/token_buffer.hpp"

#include "host/panic.hpp"

namespace vornic::syntax {

TokenBuffer::TokenBuffer(host::TokenStream stream, host::Span scope_span) {
  std::uint32_t end = append(std::move(stream).into_trees());
  root_ = Scope{0, end, scope_span, host::Delimiter::None, true};
}

std::uint32_t TokenBuffer::append(std::vector<host::TokenTree>&& trees) {
  for (host::TokenTree& t : trees) {
    if (size_ == capacity_) {
      const std::uint32_t k = static_cast<std::uint32_t>(std::bit_width((size_ / kFirstChunk) + 1)) - 1;
      if (k >= kMaxChunks) host::panic("a token stream too large to take apart");
      chunks_[k] = std::make_unique<Entry[]>(std::size_t{kFirstChunk} << k);
      capacity_ += kFirstChunk << k;
    }
    (*this)[size_++].tree = std::move(t);
  }
  return size_;
}

TokenBuffer::TokenBuffer(TokenBuffer&& other) noexcept
    : chunks_(std::move(other.chunks_)), size_(other.size_), capacity_(other.capacity_), root_(other.root_) {
  other.size_ = other.capacity_ = 0;
}

TokenBuffer& TokenBuffer::operator=(TokenBuffer&& other) noexcept {
  if (this != &other) {
    release_held();
    chunks_ = std::move(other.chunks_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    root_ = other.root_;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

void TokenBuffer::release_held() noexcept {
  // The groups nobody printed: those of a copy that was taken apart, and all
  // of them after a refusal. One batch instead of a request each.
  std::vector<host::TokenStream> held;
  for (std::uint32_t i = 0; i < size_; ++i)
    if (host::Group* g = std::get_if<host::Group>(&(*this)[i].tree); g && g->stream.has_handle())
      held.push_back(std::move(g->stream));
  host::TokenStream::release_all(std::move(held));
}

Scope TokenBuffer::enter(std::uint32_t index, Entering how) {
  Entry& e = (*this)[index];
  host::Group& g = std::get<host::Group>(e.tree);
  if (!e.entered) {
    e.child_begin = size_;
    e.kept = how == Entering::KeepStream;
    e.child_end = append(e.kept ? g.stream.clone().into_trees() : std::move(g.stream).into_trees());
    e.entered = true;
  }
  return Scope{e.child_begin, e.child_end, g.close, g.delimiter, false};
}

Scope TokenBuffer::look_through(std::uint32_t index) {
  Scope scope{index, index + 1, (*this)[index].span(), host::Delimiter::None, false};
  for (int depth = 0; depth < kMaxNesting && scope.size() == 1; ++depth) {
    const host::Group* g = (*this)[scope.begin].group();
    if (g == nullptr || g->delimiter != host::Delimiter::None) break;
    scope = enter(scope.begin);
  }
  return scope;
}

const Entry& TokenBuffer::token(std::uint32_t index) {
  const host::Group* g = (*this)[index].group();
  if (g == nullptr || g->delimiter != host::Delimiter::None) return (*this)[index];
  Scope inside = look_through(index);
  return (*this)[inside.size() == 1 ? inside.begin : index];
}

}  // namespace vornic::syntax
