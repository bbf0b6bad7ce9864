/*
 * Translates token trees to and from the bridge's byte form. A tree starts with a tag byte (0
 * group, 1 punctuation, 2 identifier, 3 literal), followed by its fields in a fixed order that
 * encoder and decoder share. Streams cross as numeric handles whose ownership moves with them;
 * texts cross as bytes and are interned on arrival. A list has its length in front.
 */
#include "host/request.hpp"

namespace vornic::host {
namespace {

Span read_span(Reader& r) { return Span{r.u32()}; }

}  // namespace

// Takes an rvalue because writing a group strips the stream handle out of it.
void encode_tree(Writer& w, TokenTree&& tree) {
  // Case numbers follow the order of alternatives in `TokenTree`; after a reordering, `std::get`
  // would throw.
  switch (tree.index()) {
    case 0: {
      Group& g = std::get<Group>(tree);
      w.u8(0);
      w.u8(static_cast<std::uint8_t>(g.delimiter));
      if (g.stream.has_handle()) {
        w.some();
        w.u32(g.stream.release());
      } else {
        w.none();
      }
      w.u32(g.open.handle);
      w.u32(g.close.handle);
      w.u32(g.entire.handle);
      break;
    }
    case 1: {
      const Punct& p = std::get<Punct>(tree);
      w.u8(1);
      w.u8(static_cast<std::uint8_t>(p.ch));
      w.boolean(p.joint);
      w.u32(p.span.handle);
      break;
    }
    case 2: {
      const Ident& i = std::get<Ident>(tree);
      w.u8(2);
      w.str(i.sym.text());
      w.boolean(i.raw);
      w.u32(i.span.handle);
      break;
    }
    default: {
      const Literal& l = std::get<Literal>(tree);
      w.u8(3);
      w.u8(static_cast<std::uint8_t>(l.kind));
      // The hash count is present for some kinds only, so the kind byte goes first to tell the
      // reader whether to expect it.
      if (has_hashes(l.kind)) w.u8(l.hashes);
      w.str(l.symbol.text());
      if (l.suffix) {
        w.some();
        w.str(l.suffix->text());
      } else {
        w.none();
      }
      w.u32(l.span.handle);
      break;
    }
  }
}

void encode_trees(Writer& w, std::vector<TokenTree>&& trees) {
  w.usize(trees.size());
  for (TokenTree& t : trees) encode_tree(w, std::move(t));
}

TokenTree decode_tree(Reader& r) {
  switch (r.u8()) {
    case 0: {
      Group g;
      std::uint8_t d = r.u8();
      // Checked before the cast, so a byte such as 4 is refused instead of becoming a `Delimiter`.
      if (d > 3) panic("malformed message from the compiler's proc-macro bridge");
      g.delimiter = static_cast<Delimiter>(d);
      if (r.tag_some()) g.stream = TokenStream::adopt(r.u32());
      // One statement for each span keeps the reads in wire order: open, close, entire.
      g.open = read_span(r);
      g.close = read_span(r);
      g.entire = read_span(r);
      return g;
    }
    case 1: {
      Punct p;
      p.ch = static_cast<char>(r.u8());
      p.joint = r.boolean();
      p.span = read_span(r);
      return p;
    }
    case 2: {
      Ident i;
      // Interning copies the text, as the view from `str` points into the message itself.
      i.sym = Symbol::intern(r.str());
      i.raw = r.boolean();
      i.span = read_span(r);
      return i;
    }
    case 3: {
      Literal l;
      std::uint8_t k = r.u8();
      if (k > 10) panic("malformed message from the compiler's proc-macro bridge");
      l.kind = static_cast<LitKind>(k);
      if (has_hashes(l.kind)) l.hashes = r.u8();
      l.symbol = Symbol::intern(r.str());
      if (r.tag_some()) l.suffix = Symbol::intern(r.str());
      l.span = read_span(r);
      return l;
    }
    default:
      panic("malformed message from the compiler's proc-macro bridge");
  }
}

std::vector<TokenTree> decode_trees(Reader& r) {
  std::uint64_t n = r.usize();
  std::vector<TokenTree> out;
  // The count comes from the message, so the reservation is capped at 1048576 trees. A longer list
  // still decodes, with the vector growing as it goes.
  out.reserve(n < (1u << 20) ? n : (1u << 20));
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(decode_tree(r));
  return out;
}

}  // namespace vornic::host
