// Token trees written straight into the bridge's encoding of a list of
// trees, to become one stream with one request: a tree made here is never a
// value in between, and an identifier's text is not put in the symbol table.
#pragma once
#include <cstdint>

#include "base/list.hpp"
#include "base/move.hpp"
#include "base/text.hpp"
#include "host/call/buffer.hpp"
#include "host/tokens/token_tree.hpp"

namespace vornic::host {

class Reader;

// Reads over `count` encoded trees without decoding them, adopting the
// stream of each group among them (at the top level: the trees inside a
// group are its stream's) into `streams`.
void pass_over_trees(Reader& r, std::uint64_t count, List<TokenStream>& streams);

class EncodedTrees {
 public:
  EncodedTrees() = default;
  EncodedTrees(EncodedTrees&& other) noexcept
      : bytes_(vornic::move(other.bytes_)), count_(vornic::exchange(other.count_, 0)) {}
  EncodedTrees& operator=(EncodedTrees&&) = delete;
  // The streams of the groups written here, when they never reach the
  // compiler, are released together (TokenStream::release_all).
  ~EncodedTrees();

  void punct(char ch, Spacing spacing, Span span);
  // One punctuation tree per character, all but the last joint.
  void puncts(TextView chars, Span span);
  // A plain identifier.
  void ident(TextView text, Span span);
  // A copy of an identifier, a punctuation tree or a literal (not a group,
  // whose stream moves: group()), its texts read from `symbols`.
  void token(const TokenTree& tree, const SymbolTable& symbols);
  // A group with open, close and whole span all `span`; no handle: empty.
  void group(Delimiter delimiter, TokenStream stream, Span span) {
    group(delimiter, vornic::move(stream), span, span, span);
  }
  void group(Delimiter delimiter, TokenStream stream, Span open, Span close, Span entire);
  void tree(TokenTree&& tree);
  void trees(List<TokenTree>&& trees);

  bool empty() const noexcept { return count_ == 0; }
  // The stream they make, after `base` when it has a handle: one
  // ts_concat_trees request, none when there are no trees.
  TokenStream finish(TokenStream base = {}) &&;

 private:
  // Written trees own the streams of their groups until finish() hands
  // them over.
  OwnedBuffer bytes_;
  std::uint64_t count_ = 0;
};

}  // namespace vornic::host
