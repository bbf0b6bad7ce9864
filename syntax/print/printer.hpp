// Printing parsed nodes back as tokens. A sink receives the trees of the
// input as they were parsed, and the tokens the printer makes itself; one
// sink writes them straight into the bridge's encoding, one keeps them as
// values, one only notes where they stand.
#pragma once
#include "base/list.hpp"
#include "base/move.hpp"
#include "base/optional.hpp"
#include "host/call/span.hpp"
#include "host/call/symbol.hpp"
#include "host/tokens/encoded_trees.hpp"
#include "host/tokens/token_kinds.hpp"
#include "host/tokens/token_stream.hpp"
#include "host/tokens/token_tree.hpp"
#include "syntax/parse/token_buffer.hpp"
#include "syntax/print/token_builder.hpp"

namespace vornic::syntax {

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  // An input tree, printed as it was parsed. A group that was taken apart
  // is rebuilt around its content, printed the same way; one that was not,
  // or whose stream was kept, goes back as the compiler's own stream. Either
  // way it gets the group's whole span as its opening, closing and whole
  // span. Each input group can be printed once.
  virtual void input(TokenBuffer& buffer, TreeIndex index);
  // Tokens the printer makes.
  virtual void punct(char ch, host::Spacing spacing, host::Span span) = 0;
  // A group around a stream (none: an empty group).
  virtual void group(host::Delimiter delimiter, host::TokenStream stream, host::Span open, host::Span close,
                     host::Span entire) = 0;
  // A group around what is printed until the matching close_group().
  virtual void open_group(host::Delimiter delimiter, host::Span open, host::Span close, host::Span entire) = 0;
  virtual void close_group() = 0;
  // An identifier, a punctuation tree or a literal of the input, copied.
  virtual void token(const host::TokenTree& tree) = 0;
};

void print_range(TokenBuffer& buffer, TokenRange range, TokenSink& sink);

// The trees of `scope` as they were received, for a refusal that returns its
// input: each group with the spans it came with and its own stream, or, when
// that was taken apart, rebuilt from its content (a request each). Takes the
// streams out of the buffer.
void print_as_received(TokenBuffer& buffer, const Scope& scope, TokenSink& sink);

// Writes into the bridge's encoding of a list of trees, to become one stream
// with one request; a group it rebuilds is one request of its own.
class EncodingSink final : public TokenSink {
 public:
  explicit EncodingSink(host::EncodedTrees& out) : out_(out), symbols_(host::SymbolTable::of_this_thread()) {}
  void punct(char ch, host::Spacing spacing, host::Span span) override { current().punct(ch, spacing, span); }
  void group(host::Delimiter delimiter, host::TokenStream stream, host::Span open, host::Span close,
             host::Span entire) override {
    current().group(delimiter, vornic::move(stream), open, close, entire);
  }
  void open_group(host::Delimiter delimiter, host::Span open, host::Span close, host::Span entire) override;
  void close_group() override;
  void token(const host::TokenTree& tree) override { current().token(tree, symbols_); }

 private:
  host::EncodedTrees& current() { return open_.empty() ? out_ : open_.back().content; }

  struct Open {
    host::EncodedTrees content;
    host::Delimiter delimiter;
    host::Span open, close, entire;
  };
  host::EncodedTrees& out_;
  const host::SymbolTable& symbols_;
  List<Open> open_;
};

// Appends to a token builder, as values.
class BuilderSink final : public TokenSink {
 public:
  explicit BuilderSink(TokenBuilder& out) : out_(out) {}
  void punct(char ch, host::Spacing spacing, host::Span span) override { current().punct(ch, spacing, span); }
  void group(host::Delimiter delimiter, host::TokenStream stream, host::Span open, host::Span close,
             host::Span entire) override {
    current().tree(host::Group{delimiter, vornic::move(stream), open, close, entire});
  }
  void open_group(host::Delimiter delimiter, host::Span open, host::Span close, host::Span entire) override {
    open_.push_back(Open{TokenBuilder(), delimiter, open, close, entire});
  }
  void close_group() override;
  void token(const host::TokenTree& tree) override;

 private:
  TokenBuilder& current() { return open_.empty() ? out_ : open_.back().content; }

  struct Open {
    TokenBuilder content;
    host::Delimiter delimiter;
    host::Span open, close, entire;
  };
  TokenBuilder& out_;
  List<Open> open_;
};

// Records the spans of the first and last top-level trees printed, without
// taking anything out of the buffer.
class SpanSink final : public TokenSink {
 public:
  void input(TokenBuffer& buffer, TreeIndex index) override { note(buffer[index].span()); }
  void punct(char, host::Spacing, host::Span span) override { note(span); }
  void group(host::Delimiter, host::TokenStream, host::Span, host::Span, host::Span entire) override { note(entire); }
  void open_group(host::Delimiter, host::Span, host::Span, host::Span entire) override {
    note(entire);
    ++depth_;
  }
  void close_group() override { --depth_; }
  void token(const host::TokenTree& tree) override { note(host::span_of(tree)); }
  Optional<host::Span> first, last;

 private:
  void note(host::Span s) {
    if (depth_ != 0) return;
    if (!first) first = s;
    last = s;
  }
  int depth_ = 0;
};

}  // namespace vornic::syntax
