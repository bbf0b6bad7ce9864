// The token trees of one input stream, taken apart one level at a time: a
// group's content is fetched from the compiler only when the parser enters
// that group. Every scope is a contiguous run of entries.
#pragma once
#include <cstdint>
#include <vector>

#include "host/token_tree.hpp"

namespace vornic::syntax {

struct Entry {
  // A group keeps its stream here until it is entered or printed whole.
  host::TokenTree tree;
  bool entered = false;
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
};

class TokenBuffer {
 public:
  // Takes the top level of `stream` apart (one request).
  TokenBuffer(host::TokenStream stream, host::Span scope_span);
  TokenBuffer(const TokenBuffer&) = delete;
  TokenBuffer& operator=(const TokenBuffer&) = delete;

  const Scope& root() const noexcept { return root_; }
  // The scope of a group's content; the first time, one request.
  Scope enter(std::uint32_t index);

  const Entry& operator[](std::uint32_t i) const { return entries_[i]; }
  Entry& operator[](std::uint32_t i) { return entries_[i]; }

 private:
  std::uint32_t append(std::vector<host::TokenTree>&& trees);
  std::vector<Entry> entries_;
  Scope root_;
};

// A run of entries of one scope, as one syntax node covers them.
struct TokenRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool empty() const noexcept { return begin == end; }
};

}  // namespace vornic::syntax
