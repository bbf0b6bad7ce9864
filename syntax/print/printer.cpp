#include "syntax/print/printer.hpp"

#include <vector>

namespace vornic::syntax {

void print_range(TokenBuffer& buffer, TokenRange range, TokenSink& sink) {
  for (TreeIndex i = range.begin; i < range.end; ++i) sink.input(buffer, i);
}

std::vector<host::TokenTree> take_as_received(TokenBuffer& buffer, const Scope& scope) {
  // Depth first without recursion: a taken-apart group's content is rebuilt
  // before the group itself.
  struct Level {
    TreeIndex next, end;
    TreeIndex group;  // the group this level rebuilds; unused at the top
    std::vector<host::TokenTree> trees;
  };
  std::vector<Level> levels;
  levels.push_back(Level{scope.begin, scope.end, TreeIndex(), {}});
  for (;;) {
    Level& level = levels.back();
    if (level.next == level.end) {
      if (levels.size() == 1) break;
      Level done = std::move(level);
      levels.pop_back();
      host::Group& g = std::get<host::Group>(buffer[done.group].tree);
      TokenBuilder content;
      for (host::TokenTree& t : done.trees) content.tree(std::move(t));
      levels.back().trees.push_back(host::Group{g.delimiter, std::move(content).finish(), g.open, g.close, g.entire});
      continue;
    }
    const TreeIndex i = level.next;
    ++level.next;
    Entry& e = buffer[i];
    if (host::Group* g = std::get_if<host::Group>(&e.tree)) {
      if (e.taken_apart()) {
        levels.push_back(Level{e.child_begin, e.child_end, i, {}});
        continue;
      }
      level.trees.push_back(host::Group{g->delimiter, std::move(g->stream), g->open, g->close, g->entire});
    } else if (const host::Ident* id = std::get_if<host::Ident>(&e.tree)) {
      level.trees.push_back(*id);
    } else if (const host::Punct* p = std::get_if<host::Punct>(&e.tree)) {
      level.trees.push_back(*p);
    } else {
      level.trees.push_back(std::get<host::Literal>(e.tree));
    }
  }
  return std::move(levels.back().trees);
}

namespace {

// A tree that is not a group taken apart: identifiers, punctuation and
// literals are plain values and are copied; a group goes back whole, as the
// compiler's own stream.
void put_whole(TokenBuilder& out, Entry& e) {
  if (host::Group* g = std::get_if<host::Group>(&e.tree)) {
    out.group(g->delimiter, std::move(g->stream), g->entire);
    return;
  }
  const host::TokenTree& t = e.tree;
  if (const host::Ident* id = std::get_if<host::Ident>(&t)) out.tree(host::Ident(*id));
  else if (const host::Punct* p = std::get_if<host::Punct>(&t)) out.tree(host::Punct(*p));
  else out.tree(host::Literal(std::get<host::Literal>(t)));
}

// An entered group whose content is being rebuilt.
struct Rebuilding {
  TokenBuilder content;
  host::Delimiter delimiter;
  host::Span whole;
  TreeIndex next, end;  // the content's trees still to print
};

}  // namespace

void BuilderSink::input(TokenBuffer& buffer, TreeIndex index) {
  Entry& e = buffer[index];
  if (e.taken_apart()) {
    rebuild(buffer, index);
    return;
  }
  put_whole(out_, e);
}

void BuilderSink::rebuild(TokenBuffer& buffer, TreeIndex index) {
  // Entered groups inside entered groups are rebuilt innermost first, on a
  // stack of their own rather than the call stack: the depth is the input's.
  std::vector<Rebuilding> open;
  for (TreeIndex at = index;;) {
    Entry& e = buffer[at];
    if (e.taken_apart()) {
      const host::Group& g = std::get<host::Group>(e.tree);
      open.push_back(Rebuilding{TokenBuilder(), g.delimiter, g.entire, e.child_begin, e.child_end});
    } else {
      put_whole(open.back().content, e);
    }
    while (open.back().next == open.back().end) {
      Rebuilding done = std::move(open.back());
      open.pop_back();
      (open.empty() ? out_ : open.back().content).group(done.delimiter, std::move(done.content), done.whole);
      if (open.empty()) return;
    }
    at = open.back().next;
    ++open.back().next;
  }
}

}  // namespace vornic::syntax
