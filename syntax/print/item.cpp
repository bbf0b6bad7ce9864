// Printing the parts of a parsed function item back, and an attribute's arguments.
#include "syntax/print/item.hpp"

#include "syntax/print/punctuated.hpp"

namespace vornic::syntax {

void print_attribute(TokenBuffer& buffer, const Attribute& attr, TokenSink& sink) {
  // An inner attribute of the body is printed in front of the function,
  // where only the outer form is allowed; it applies to the function either
  // way. Its `#` was joint with the `!` that is dropped, so it stands alone.
  if (attr.inner) {
    sink.punct('#', host::Spacing::Alone, buffer[attr.pound].span());
  } else {
    sink.input(buffer, attr.pound);
  }
  sink.input(buffer, attr.bracket);
}

void print_visibility(TokenBuffer& buffer, const Visibility& vis, TokenSink& sink) {
  if (vis.fragment) sink.input(buffer, *vis.fragment);
  if (vis.pub) sink.input(buffer, *vis.pub);
  if (vis.restriction) sink.input(buffer, *vis.restriction);
}

void print_signature(TokenBuffer& buffer, const Signature& sig, TokenSink& sink) {
  for (const Optional<TreeIndex>& kw : {sig.const_kw, sig.async_kw, sig.unsafe_kw, sig.extern_kw, sig.abi})
    if (kw) sink.input(buffer, *kw);
  sink.input(buffer, sig.fn_kw);
  sink.input(buffer, sig.name);
  const Generics& g = sig.generics;
  if (g.lt) {
    sink.input(buffer, *g.lt);
    print_lifetimes_first(buffer, g.params, sink, host::Span::call_site(),
                          [&](const GenericParam& p, TokenSink& out) { print_range(buffer, p.range, out); });
    sink.input(buffer, *g.gt);
  }
  // The parameters cover the group's content exactly, as written.
  sink.input(buffer, sig.params_group);
  if (sig.arrow) {
    sink.input(buffer, *sig.arrow);
    sink.input(buffer, sig.arrow->next());
    print_range(buffer, *sig.output, sink);
  }
  if (g.where_clause) print_range(buffer, *g.where_clause, sink);
}

void print_block(TokenBuffer& buffer, const Block& block, TokenSink& sink) {
  // The statements only: the body's inner attributes are printed in front.
  // Without any, the body goes back as its own stream. Either way the group
  // keeps its own opening, closing and whole spans.
  Entry& braces = buffer[block.brace];
  host::Group& group = *braces.tree.group();
  const TreeIndex first = block.statements.empty() ? braces.child_end : block.statements.front().begin;
  if (braces.kept && first == braces.child_begin) {
    sink.group(host::Delimiter::Brace, vornic::move(group.stream), group.open, group.close, group.entire);
    return;
  }
  sink.open_group(host::Delimiter::Brace, group.open, group.close, group.entire);
  for (const TokenRange& stmt : block.statements) print_range(buffer, stmt, sink);
  sink.close_group();
}

void print_argument(TokenBuffer& buffer, const Argument& arg, TokenSink& sink) { print_range(buffer, arg.whole, sink); }

}  // namespace vornic::syntax
