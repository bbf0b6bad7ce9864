// Token trees as values, for a caller that changes them before they become
// a stream (the fidelity test's faults); printing for the compiler writes
// into the encoding instead (EncodingSink). Turns what it holds into one
// host stream with a single request.
#pragma once
#include "base/list.hpp"
#include "base/text.hpp"
#include "host/tokens/token_kinds.hpp"
#include "host/tokens/token_stream.hpp"
#include "host/tokens/token_tree.hpp"

namespace vornic::syntax {

class TokenBuilder {
 public:
  // A plain identifier; a text beginning with "r#" gives the raw identifier of the rest.
  void ident(TextView text, host::Span span);
  void punct(char ch, host::Spacing spacing, host::Span span);
  // One punctuation token per character, all but the last joint.
  void puncts(TextView chars, host::Span span);
  // A group with open, close and whole span all set to `span`.
  void group(host::Delimiter delimiter, TokenBuilder&& content, host::Span span);
  void group(host::Delimiter delimiter, host::TokenStream content, host::Span span);
  void tree(host::TokenTree&& tree) { trees_.push_back(vornic::move(tree)); }

  bool empty() const noexcept { return trees_.empty(); }
  const List<host::TokenTree>& trees() const noexcept { return trees_; }
  List<host::TokenTree> take() && { return vornic::move(trees_); }
  // One `ts_concat_trees` request, none when empty.
  host::TokenStream finish() &&;

 private:
  List<host::TokenTree> trees_;
};

}  // namespace vornic::syntax
