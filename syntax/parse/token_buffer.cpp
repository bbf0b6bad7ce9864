#include "syntax/parse/token_buffer.hpp"

namespace vornic::syntax {

TokenBuffer::TokenBuffer(host::TokenStream stream, host::Span scope_span) {
  std::uint32_t end = append(std::move(stream).into_trees());
  root_ = Scope{0, end, scope_span, host::Delimiter::None, true};
}

std::uint32_t TokenBuffer::append(std::vector<host::TokenTree>&& trees) {
  entries_.reserve(entries_.size() + trees.size());
  for (host::TokenTree& t : trees) entries_.push_back(Entry{std::move(t)});
  return static_cast<std::uint32_t>(entries_.size());
}

Scope TokenBuffer::enter(std::uint32_t index) {
  Entry& e = entries_[index];
  host::Group& g = std::get<host::Group>(e.tree);
  Scope scope{0, 0, g.close, g.delimiter, false};
  if (!e.entered) {
    std::vector<host::TokenTree> children = std::move(g.stream).into_trees();
    std::uint32_t begin = static_cast<std::uint32_t>(entries_.size());
    std::uint32_t end = append(std::move(children));
    Entry& again = entries_[index];  // `append` may have moved the entries
    again.entered = true;
    again.child_begin = begin;
    again.child_end = end;
  }
  const Entry& done = entries_[index];
  scope.begin = done.child_begin;
  scope.end = done.child_end;
  return scope;
}

}  // namespace vornic::syntax
