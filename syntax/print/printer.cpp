#include "syntax/print/printer.hpp"

#include "base/list.hpp"
#include "base/move.hpp"

namespace vornic::syntax {
namespace {

// Which spans a printed group takes.
enum class GroupSpans : std::uint8_t {
  Whole,     // the group's whole span, as opening, closing and whole span
  Received,  // the three it came with
};

// Prints the tree at `index`: a group taken apart is rebuilt around its
// content, and the groups taken apart in that too, innermost first, on a
// stack of their own rather than the call stack (the depth is the input's).
// Any other group goes with its own stream; tokens are copied.
void print_tree(TokenBuffer& buffer, TreeIndex index, TokenSink& sink, GroupSpans spans) {
  struct Level {
    TreeIndex next, end;
  };
  List<Level> open;
  for (TreeIndex at = index;;) {
    Entry& e = buffer[at];
    if (host::Group* g = e.tree.group()) {
      const bool whole = spans == GroupSpans::Whole;
      const host::Span open_span = whole ? g->entire : g->open;
      const host::Span close_span = whole ? g->entire : g->close;
      if (e.taken_apart()) {
        sink.open_group(g->delimiter, open_span, close_span, g->entire);
        open.push_back(Level{e.child_begin, e.child_end});
      } else {
        sink.group(g->delimiter, vornic::move(g->stream), open_span, close_span, g->entire);
      }
    } else {
      sink.token(e.tree);
    }
    while (!open.empty() && open.back().next == open.back().end) {
      open.pop_back();
      sink.close_group();
    }
    if (open.empty()) return;
    at = open.back().next;
    ++open.back().next;
  }
}

}  // namespace

void print_as_received(TokenBuffer& buffer, const Scope& scope, TokenSink& sink) {
  for (TreeIndex i = scope.begin; i < scope.end; ++i) print_tree(buffer, i, sink, GroupSpans::Received);
}

void TokenSink::input(TokenBuffer& buffer, TreeIndex index) { print_tree(buffer, index, *this, GroupSpans::Whole); }

void print_range(TokenBuffer& buffer, TokenRange range, TokenSink& sink) {
  for (TreeIndex i = range.begin; i < range.end; ++i) sink.input(buffer, i);
}

void EncodingSink::open_group(host::Delimiter delimiter, host::Span open, host::Span close, host::Span entire) {
  open_.push_back(Open{host::EncodedTrees(), delimiter, open, close, entire});
}

void EncodingSink::close_group() {
  Open done = vornic::move(open_.back());
  open_.pop_back();
  current().group(done.delimiter, vornic::move(done.content).finish(), done.open, done.close, done.entire);
}

void BuilderSink::close_group() {
  Open done = vornic::move(open_.back());
  open_.pop_back();
  current().tree(host::Group{done.delimiter, vornic::move(done.content).finish(), done.open, done.close, done.entire});
}

void BuilderSink::token(const host::TokenTree& tree) {
  if (const host::Ident* id = tree.ident()) {
    current().tree(host::Ident(*id));
  } else if (const host::Punct* p = tree.punct()) {
    current().tree(host::Punct(*p));
  } else {
    current().tree(host::Literal(*tree.literal()));
  }
}

}  // namespace vornic::syntax
