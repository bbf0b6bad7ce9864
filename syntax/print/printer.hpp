// Printing parsed nodes back as tokens. A sink receives the trees of the
// input as they were parsed, and the tokens the printer makes itself.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "syntax/parse/token_buffer.hpp"
#include "syntax/print/token_builder.hpp"

namespace vornic::syntax {

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  // An input tree, printed as it was parsed.
  virtual void input(TokenBuffer& buffer, TreeIndex index) = 0;
  // A token made by the printer.
  virtual void made(host::TokenTree&& tree) = 0;
};

void print_range(TokenBuffer& buffer, TokenRange range, TokenSink& sink);

// The trees of `scope` as they were received, for a refusal that returns its
// input: each group with the spans it came with and its own stream, or, when
// that was taken apart, one rebuilt from its content (a request each). Takes
// the streams out of the buffer.
std::vector<host::TokenTree> take_as_received(TokenBuffer& buffer, const Scope& scope);

// Appends to a token builder. A group that was taken apart is rebuilt from
// its content; one that was not, or whose stream was kept, goes back as the
// compiler's own stream. Either way it gets the group's whole span as its
// opening, closing and whole span. Each input group can be printed into a
// builder once.
class BuilderSink final : public TokenSink {
 public:
  explicit BuilderSink(TokenBuilder& out) : out_(out) {}
  void input(TokenBuffer& buffer, TreeIndex index) override;
  void made(host::TokenTree&& tree) override { out_.tree(std::move(tree)); }

 private:
  // An entered group, the entered groups inside it too.
  void rebuild(TokenBuffer& buffer, TreeIndex index);
  TokenBuilder& out_;
};

// Records the spans of the first and last top-level trees printed, without
// taking anything out of the buffer.
class SpanSink final : public TokenSink {
 public:
  void input(TokenBuffer& buffer, TreeIndex index) override { note(buffer[index].span()); }
  void made(host::TokenTree&& tree) override { note(host::span_of(tree)); }
  std::optional<host::Span> first, last;

 private:
  void note(host::Span s) {
    if (!first) first = s;
    last = s;
  }
};

}  // namespace vornic::syntax
