/*
 * Appends token trees to one byte buffer and counts them, then sends buffer and count in a single
 * concat request. A group's stream handle moves into the bytes, so the buffer owns it until
 * finish() passes it on. If that never happens, the destructor reads the bytes back to find those
 * handles and releases them. The count decides which applies: at zero there is nothing left to
 * send or release.
 */
#include "host/tokens/encoded_trees.hpp"

#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/call/panic.hpp"
#include "host/call/wire.hpp"
#include "host/tokens/request.hpp"
#include "host/tokens/tree_wire.hpp"

namespace vornic::host {

void pass_over_trees(Reader& r, std::uint64_t count, List<TokenStream>& streams) {
  for (std::uint64_t i = 0; i < count; ++i) tree_wire::skip(r, streams);
}

EncodedTrees::~EncodedTrees() {
  // Also the case after finish() or after being moved from, as both set the count to zero.
  if (count_ == 0) return;
  List<TokenStream> held;
  Reader r(bytes_.data(), bytes_.size());
  // Handles live only inside the bytes, so the encoded trees are walked again to turn them back
  // into owning streams.
  pass_over_trees(r, count_, held);
  TokenStream::release_all(vornic::move(held));
}

void EncodedTrees::punct(char ch, Spacing spacing, Span span) {
  Writer w(bytes_);
  tree_wire::write_punct(w, ch, spacing == Spacing::Joint, span);
  ++count_;
}

void EncodedTrees::puncts(TextView chars, Span span) {
  // For "->" this writes '-' as Joint and '>' as Alone; a single character is Alone, and empty
  // text writes nothing.
  for (std::size_t i = 0; i < chars.size(); ++i)
    punct(chars[i], i + 1 < chars.size() ? Spacing::Joint : Spacing::Alone, span);
}

void EncodedTrees::ident(TextView text, Span span) {
  Writer w(bytes_);
  tree_wire::write_ident(w, text, false, span);
  ++count_;
}

void EncodedTrees::group(Delimiter delimiter, TokenStream stream, Span open, Span close, Span entire) {
  Writer w(bytes_);
  tree_wire::write_group(w, delimiter, vornic::move(stream), open, close, entire);
  ++count_;
}

void EncodedTrees::tree(TokenTree&& tree) {
  if (Group* g = tree.group()) {
    group(g->delimiter, vornic::move(g->stream), g->open, g->close, g->entire);
  } else {
    token(tree, SymbolTable::of_this_thread());
  }
}

void EncodedTrees::trees(List<TokenTree>&& trees) {
  // Looked up once for the whole list rather than once per tree.
  const SymbolTable& symbols = SymbolTable::of_this_thread();
  for (TokenTree& t : trees) {
    if (Group* g = t.group()) {
      group(g->delimiter, vornic::move(g->stream), g->open, g->close, g->entire);
    } else {
      token(t, symbols);
    }
  }
}

void EncodedTrees::token(const TokenTree& tree, const SymbolTable& symbols) {
  Writer w(bytes_);
  switch (tree.tag()) {
    case TreeTag::Punct: {
      const Punct& p = *tree.punct();
      tree_wire::write_punct(w, p.ch, p.joint, p.span);
      break;
    }
    case TreeTag::Ident: {
      const Ident& i = *tree.ident();
      tree_wire::write_ident(w, symbols.text(i.sym), i.raw, i.span);
      break;
    }
    case TreeTag::Literal: {
      const Literal& l = *tree.literal();
      Optional<TextView> suffix;
      if (l.suffix) suffix = symbols.text(*l.suffix);
      tree_wire::write_literal(w, l.kind, l.hashes, symbols.text(l.symbol), suffix, l.span);
      break;
    }
    case TreeTag::Group: panic("a group's stream moves: EncodedTrees::group");
  }
  ++count_;
}

TokenStream EncodedTrees::finish(TokenStream base) && {
  // With no trees the base comes back unchanged, handle or not, and no request is made.
  if (count_ == 0) return base;
  // From here the compiler owns the streams in the trees, whatever it answers.
  const std::uint64_t count = vornic::exchange(count_, 0);
  std::uint32_t b = base.release();
  return TokenStream::adopt(requests::ts_concat_trees(b, count, bytes_.data(), bytes_.size()));
}

}  // namespace vornic::host
