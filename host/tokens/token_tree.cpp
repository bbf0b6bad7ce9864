/*
 * Implements the tagged union by hand: the tag says which member is alive, and construction, move
 * and destruction follow it.
 */
#include "host/tokens/token_tree.hpp"

#include <new>

#include "base/move.hpp"

namespace vornic::host {

TokenTree::TokenTree(Group&& group) noexcept : tag_(TreeTag::Group), group_(vornic::move(group)) {}

TokenTree::TokenTree(TokenTree&& other) noexcept : tag_(other.tag_) {
  switch (tag_) {
    // The source keeps its tag and a group without a handle, which its own destructor still
    // destroys.
    case TreeTag::Group: ::new (&group_) Group(vornic::move(other.group_)); break;
    case TreeTag::Punct: ::new (&punct_) Punct(other.punct_); break;
    case TreeTag::Ident: ::new (&ident_) Ident(other.ident_); break;
    case TreeTag::Literal: ::new (&literal_) Literal(other.literal_); break;
  }
}

TokenTree& TokenTree::operator=(TokenTree&& other) noexcept {
  if (this != &other) {
    // The two trees may differ in kind, so the old member is destroyed and the new one built in
    // place; the move constructor is noexcept, so no half-built tree can remain.
    this->~TokenTree();
    ::new (this) TokenTree(vornic::move(other));
  }
  return *this;
}

TokenTree::~TokenTree() {
  if (tag_ == TreeTag::Group) group_.~Group();
}

Span span_of(const TokenTree& tree) noexcept {
  if (const Group* g = tree.group()) return g->entire;
  if (const Punct* p = tree.punct()) return p->span;
  if (const Ident* i = tree.ident()) return i->span;
  return tree.literal()->span;
}

}  // namespace vornic::host
