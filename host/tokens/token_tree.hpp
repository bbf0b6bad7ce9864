// Token-tree values, held in the plug-in until they are put into a stream.
#pragma once
#include <cstdint>

#include "base/optional.hpp"
#include "host/call/span.hpp"
#include "host/call/symbol.hpp"
#include "host/tokens/token_kinds.hpp"
#include "host/tokens/token_stream.hpp"

namespace vornic::host {

struct Group {
  Delimiter delimiter = Delimiter::None;
  TokenStream stream;  // no handle: an empty group
  Span open, close, entire;
};

struct Punct {
  char ch = 0;
  bool joint = false;
  Span span;
};

struct Ident {
  Symbol sym;  // without any `r#`
  bool raw = false;
  Span span;
};

struct Literal {
  LitKind kind = LitKind::Err;
  std::uint8_t hashes = 0;  // raw kinds only
  Symbol symbol;            // source text without prefix, quotes and hashes
  Optional<Symbol> suffix;
  Span span;
};

// The kinds of tree, numbered as the bridge's tag numbers them.
enum class TreeTag : std::uint8_t { Group = 0, Punct = 1, Ident = 2, Literal = 3 };

// One tree of any kind: its tag, and the tree of that kind. Move-only, as a
// group owns its stream.
class TokenTree {
 public:
  TokenTree(Group&& group) noexcept;
  TokenTree(Punct punct) noexcept : tag_(TreeTag::Punct), punct_(punct) {}
  TokenTree(Ident ident) noexcept : tag_(TreeTag::Ident), ident_(ident) {}
  TokenTree(Literal literal) noexcept : tag_(TreeTag::Literal), literal_(literal) {}
  TokenTree(TokenTree&& other) noexcept;
  TokenTree& operator=(TokenTree&& other) noexcept;
  TokenTree(const TokenTree&) = delete;
  TokenTree& operator=(const TokenTree&) = delete;
  ~TokenTree();

  TreeTag tag() const noexcept { return tag_; }
  // The tree as its kind, or null when it is of another kind.
  Group* group() noexcept { return tag_ == TreeTag::Group ? &group_ : nullptr; }
  const Group* group() const noexcept { return tag_ == TreeTag::Group ? &group_ : nullptr; }
  Punct* punct() noexcept { return tag_ == TreeTag::Punct ? &punct_ : nullptr; }
  const Punct* punct() const noexcept { return tag_ == TreeTag::Punct ? &punct_ : nullptr; }
  Ident* ident() noexcept { return tag_ == TreeTag::Ident ? &ident_ : nullptr; }
  const Ident* ident() const noexcept { return tag_ == TreeTag::Ident ? &ident_ : nullptr; }
  Literal* literal() noexcept { return tag_ == TreeTag::Literal ? &literal_ : nullptr; }
  const Literal* literal() const noexcept { return tag_ == TreeTag::Literal ? &literal_ : nullptr; }

 private:
  TreeTag tag_;
  union {
    Group group_;
    Punct punct_;
    Ident ident_;
    Literal literal_;
  };
};

// The span a tree is reported at: a group's whole span.
Span span_of(const TokenTree& tree) noexcept;

}  // namespace vornic::host
