// Token-tree values, held in the plug-in until they are put into a stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "base/optional.hpp"
#include "host/span.hpp"
#include "host/symbol.hpp"
#include "host/token_kinds.hpp"
#include "host/token_stream.hpp"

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

// The kinds of tree, in the order the bridge's tag numbers them, which is
// the order of TokenTree's alternatives.
enum class TreeTag : std::uint8_t { Group = 0, Punct = 1, Ident = 2, Literal = 3 };

template <TreeTag Tag>
using TreeOf = std::variant_alternative_t<static_cast<std::size_t>(Tag), TokenTree>;
static_assert(std::is_same_v<TreeOf<TreeTag::Group>, Group> && std::is_same_v<TreeOf<TreeTag::Punct>, Punct> &&
              std::is_same_v<TreeOf<TreeTag::Ident>, Ident> && std::is_same_v<TreeOf<TreeTag::Literal>, Literal> &&
              std::variant_size_v<TokenTree> == 4);

inline TreeTag tag_of(const TokenTree& t) { return static_cast<TreeTag>(t.index()); }

// The span a tree is reported at: a group's whole span.
inline Span span_of(const TokenTree& t) {
  switch (tag_of(t)) {
    case TreeTag::Group: return std::get<Group>(t).entire;
    case TreeTag::Punct: return std::get<Punct>(t).span;
    case TreeTag::Ident: return std::get<Ident>(t).span;
    case TreeTag::Literal: break;
  }
  return std::get<Literal>(t).span;
}

}  // namespace vornic::host
