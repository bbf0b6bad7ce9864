// One whole input read as one node: the buffer, state and stream are made,
// a rule runs, and whatever it leaves over is refused.
#pragma once
#include "base/function_ref.hpp"
#include "base/move.hpp"
#include "base/optional.hpp"
#include "syntax/diagnostic.hpp"
#include "syntax/parse/parse_stream.hpp"

namespace vornic::syntax {

// A node together with the trees it was parsed from; its indices point into them.
template <class Node>
struct Parsed {
  TokenBuffer trees;
  Node node;
};

template <class Rule>
using NodeOf = typename remove_cvref_t<decltype(declval<Rule&>()(declval<ParseStream&>()))>::value_type;

// The first refusal of reading the whole of `trees` with `read` (called with
// a ParseStream& over the top scope, returning whether it made its node);
// none when it did and left nothing over. Compiled once for every rule.
Optional<Diagnostic> refusal_reading_all(TokenBuffer& trees, FunctionRef<bool(ParseStream&)> read);

// Reads the whole of `trees` with `rule` (called with a ParseStream& over
// the top scope, returning a Optional of the node): the node, or the
// first refusal. A tree that a group's content left unread is refused, and
// so is a tree left after the node, looked for inside invisible groups too
// (an empty one is passed over). The trees stay the caller's, refused or not.
template <class Rule>
Refusable<NodeOf<Rule>> parse_all(TokenBuffer& trees, Rule&& rule) {
  Optional<NodeOf<Rule>> node;
  Optional<Diagnostic> refused = refusal_reading_all(trees, [&](ParseStream& s) {
    node = rule(s);
    return node.has_value();
  });
  if (refused) return vornic::move(*refused);
  return vornic::move(*node);
}

// The same, the node kept together with its trees.
template <class Rule>
Refusable<Parsed<NodeOf<Rule>>> parse_all(TokenBuffer&& trees, Rule&& rule) {
  Refusable<NodeOf<Rule>> read = parse_all(trees, vornic::forward<Rule>(rule));
  if (Diagnostic* refused = read.refusal()) return vornic::move(*refused);
  return Parsed<NodeOf<Rule>>{vornic::move(trees), vornic::move(read.value())};
}

// The same over the top level of `stream`, whose end is at `scope_span`.
template <class Rule>
Refusable<Parsed<NodeOf<Rule>>> parse_all(host::TokenStream stream, host::Span scope_span, Rule&& rule) {
  return parse_all(TokenBuffer(vornic::move(stream), scope_span), vornic::forward<Rule>(rule));
}

}  // namespace vornic::syntax
