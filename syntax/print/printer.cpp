#include "syntax/print/printer.hpp"

namespace vornic::syntax {

void print_range(TokenBuffer& buffer, TokenRange range, TokenSink& sink) {
  for (std::uint32_t i = range.begin; i < range.end; ++i) sink.input(buffer, i);
}

std::vector<host::TokenTree> take_as_received(TokenBuffer& buffer, const Scope& scope) {
  // Depth first without recursion: a taken-apart group's content is rebuilt
  // before the group itself.
  struct Level {
    std::uint32_t next, end;
    std::uint32_t group;  // the group this level rebuilds; unused at the top
    std::vector<host::TokenTree> trees;
  };
  std::vector<Level> levels;
  levels.push_back(Level{scope.begin, scope.end, 0, {}});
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
    const std::uint32_t i = level.next++;
    Entry& e = buffer[i];
    if (host::Group* g = std::get_if<host::Group>(&e.tree)) {
      if (e.entered && !e.kept) {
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

void BuilderSink::input(TokenBuffer& buffer, std::uint32_t index) {
  Entry& e = buffer[index];
  host::Group* g = std::get_if<host::Group>(&e.tree);
  if (g == nullptr) {
    // Identifiers, punctuation and literals are plain values: copy them.
    const host::TokenTree& t = e.tree;
    if (const host::Ident* id = std::get_if<host::Ident>(&t)) out_.tree(host::Ident(*id));
    else if (const host::Punct* p = std::get_if<host::Punct>(&t)) out_.tree(host::Punct(*p));
    else out_.tree(host::Literal(std::get<host::Literal>(t)));
    return;
  }
  host::Delimiter delimiter = g->delimiter;
  host::Span whole = g->entire;
  if (!e.entered || e.kept) {
    out_.group(delimiter, std::move(g->stream), whole);
    return;
  }
  TokenBuilder content;
  BuilderSink inner(content);
  print_range(buffer, TokenRange{e.child_begin, e.child_end}, inner);
  out_.group(delimiter, std::move(content), whole);
}

}  // namespace vornic::syntax
