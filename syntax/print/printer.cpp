#include "syntax/print/printer.hpp"

namespace vornic::syntax {

void print_range(TokenBuffer& buffer, TokenRange range, TokenSink& sink) {
  for (std::uint32_t i = range.begin; i < range.end; ++i) sink.input(buffer, i);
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
  if (!e.entered) {
    out_.group(delimiter, std::move(g->stream), whole);
    return;
  }
  TokenBuilder content;
  BuilderSink inner(content);
  print_range(buffer, TokenRange{e.child_begin, e.child_end}, inner);
  out_.group(delimiter, std::move(content), whole);
}

}  // namespace vornic::syntax
