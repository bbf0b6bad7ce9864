// Lexer for Rust source text (2021 edition), producing token trees shaped
// like the compiler's proc_macro token streams: multi-character operators
// are split into joint Puncts, lifetimes into a joint `'` and an Ident, and
// doc comments into `#[doc = r"..."]` attributes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/list.hpp"
#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/tokens/token_kinds.hpp"

namespace vornic::syntax {

struct LexedTree {
  enum class Kind : std::uint8_t { Group, Ident, Punct, Literal };
  Kind kind{};
  // Byte range in the source; a group runs from its opening delimiter to
  // just after its closing one. Tokens made from a doc comment all span the
  // whole comment, and their group's close_begin equals its begin.
  std::size_t begin = 0, end = 0;
  std::size_t close_begin = 0;  // group: offset of the closing delimiter
  host::Delimiter delimiter{};  // group
  List<LexedTree> children;     // group
  // ident: name without `r#`; literal: its symbol, the source text between
  // the quotes (escapes as written, CR LF read as LF).
  Text text;
  bool raw = false;          // ident: written `r#name`
  char ch = 0;               // punct
  bool joint = false;        // punct: next character is punctuation too
  host::LitKind lit_kind{};  // literal
  std::uint8_t hashes = 0;   // literal: `#` count of raw kinds
  Optional<Text> suffix;     // literal
};

struct LexError {
  std::size_t offset = 0;
  Text message;
  bool too_deep = false;  // groups nested past kMaxGroupDepth
};

struct LexResult {
  List<LexedTree> trees;  // empty when there is an error
  Optional<LexError> error;
  bool ok() const { return !error; }
};

// Deeper group nesting is an error: the trees are destroyed and walked
// recursively by their users.
inline constexpr std::size_t kMaxGroupDepth = 4096;

// Lexes `source` into token trees, or reports the first lexical error.
// Linear time; no recursion.
LexResult lex(TextView source);

}  // namespace vornic::syntax
