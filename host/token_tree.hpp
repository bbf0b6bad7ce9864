// Token-tree values, held in the plug-in until they are put into a stream.
#pragma once
#include <cstdint>
#include <optional>
#include <variant>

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
  std::optional<Symbol> suffix;
  Span span;
};

// The span a tree is reported at: a group's whole span.
inline Span span_of(const TokenTree& t) {
  switch (t.index()) {
    case 0: return std::get<Group>(t).entire;
    case 1: return std::get<Punct>(t).span;
    case 2: return std::get<Ident>(t).span;
    default: return std::get<Literal>(t).span;
  }
}

}  // namespace vornic::host
