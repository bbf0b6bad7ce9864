/*
 * Builds a run of token trees directly in wire form and counts them, so that `finish` can send the
 * bytes in one request. Group streams give up their handles as they are written, which leaves the
 * buffer responsible for them until `finish` passes them to the compiler. If that does not happen,
 * the destructor parses its own bytes to find those handles and release them. The layout written
 * by the encoders and the one skipped by `pass_over_trees` therefore have to match field for
 * field.
 */
#include "host/encoded_trees.hpp"

#include "host/request.hpp"
#include "host/wire.hpp"

namespace vornic::host {

// Walks `count` encoded trees without building them and adopts just the group streams into
// `streams`.
void pass_over_trees(Reader& r, std::uint64_t count, std::vector<TokenStream>& streams) {
  for (std::uint64_t i = 0; i < count; ++i) {
    switch (r.u8()) {
      case 0:
        // Delimiter byte, optional stream handle, then three 4-byte spans, hence the 12.
        r.skip(1);
        if (r.tag_some()) streams.push_back(TokenStream::adopt(r.u32()));
        r.skip(12);
        break;
      // Character, joint flag and span: 1 + 1 + 4 bytes.
      case 1: r.skip(6); break;
      case 2:
        r.skip_str();
        // Raw flag and span: 1 + 4 bytes.
        r.skip(5);
        break;
      case 3: {
        std::uint8_t k = r.u8();
        // The kind is checked before the cast, because `has_hashes` then decides whether one more
        // byte precedes the text.
        if (k > static_cast<std::uint8_t>(LitKind::Err)) r.malformed();
        if (has_hashes(static_cast<LitKind>(k))) r.skip(1);
        r.skip_str();
        if (r.tag_some()) r.skip_str();
        r.skip(4);
        break;
      }
      default: r.malformed();
    }
  }
}

EncodedTrees::~EncodedTrees() {
  // `finish` sets the count to 0, so streams the compiler has taken over are not released a second
  // time here.
  if (count_ == 0) return;
  std::vector<TokenStream> held;
  Reader r(bytes_.data(), bytes_.size());
  pass_over_trees(r, count_, held);
  TokenStream::release_all(std::move(held));
}

void EncodedTrees::punct(char ch, Spacing spacing, Span span) {
  Writer w(bytes_);
  w.u8(1);
  w.u8(static_cast<std::uint8_t>(ch));
  w.boolean(spacing == Spacing::Joint);
  w.u32(span.handle);
  ++count_;
}

// Spells one operator: `..=` goes out as a joint `.`, a joint `.` and an alone `=`, all with the
// same span.
void EncodedTrees::puncts(std::string_view chars, Span span) {
  for (std::size_t i = 0; i < chars.size(); ++i)
    punct(chars[i], i + 1 < chars.size() ? Spacing::Joint : Spacing::Alone, span);
}

void EncodedTrees::ident(std::string_view text, Span span) {
  Writer w(bytes_);
  w.u8(2);
  w.str(text);
  // This is the raw flag; a raw identifier has to come in as a tree, through `token`.
  w.boolean(false);
  w.u32(span.handle);
  ++count_;
}

void EncodedTrees::group(Delimiter delimiter, TokenStream stream, Span open, Span close, Span entire) {
  Writer w(bytes_);
  w.u8(0);
  w.u8(static_cast<std::uint8_t>(delimiter));
  // A stream without a handle is sent as none. Otherwise `release` takes the handle out of
  // `stream`, and the bytes become its one record.
  if (stream.has_handle()) {
    w.some();
    w.u32(stream.release());
  } else {
    w.none();
  }
  w.u32(open.handle);
  w.u32(close.handle);
  w.u32(entire.handle);
  ++count_;
}

void EncodedTrees::tree(TokenTree&& tree) {
  if (Group* g = std::get_if<Group>(&tree)) {
    group(g->delimiter, std::move(g->stream), g->open, g->close, g->entire);
  } else {
    token(tree, SymbolTable::of_this_thread());
  }
}

void EncodedTrees::trees(std::vector<TokenTree>&& trees) {
  // Fetched once for the list, not once for each text.
  const SymbolTable& symbols = SymbolTable::of_this_thread();
  for (TokenTree& t : trees) {
    if (Group* g = std::get_if<Group>(&t)) {
      group(g->delimiter, std::move(g->stream), g->open, g->close, g->entire);
    } else {
      token(t, symbols);
    }
  }
}

// Expects anything but a group: the last branch treats what is left as a literal, and `std::get`
// would throw.
void EncodedTrees::token(const TokenTree& tree, const SymbolTable& symbols) {
  Writer w(bytes_);
  if (const Punct* p = std::get_if<Punct>(&tree)) {
    w.u8(1);
    w.u8(static_cast<std::uint8_t>(p->ch));
    w.boolean(p->joint);
    w.u32(p->span.handle);
  } else if (const Ident* i = std::get_if<Ident>(&tree)) {
    w.u8(2);
    w.str(symbols.text(i->sym));
    w.boolean(i->raw);
    w.u32(i->span.handle);
  } else {
    const Literal& l = std::get<Literal>(tree);
    w.u8(3);
    w.u8(static_cast<std::uint8_t>(l.kind));
    if (has_hashes(l.kind)) w.u8(l.hashes);
    w.str(symbols.text(l.symbol));
    if (l.suffix) {
      w.some();
      w.str(symbols.text(*l.suffix));
    } else {
      w.none();
    }
    w.u32(l.span.handle);
  }
  // Counted when the tree is complete, so if a stale symbol fails midway the destructor stops
  // before the partial bytes.
  ++count_;
}

TokenStream EncodedTrees::finish(TokenStream base) && {
  // With nothing to add, the base goes back without a request.
  if (count_ == 0) return base;
  // From here the compiler owns the streams in the trees, whatever it answers.
  const std::uint64_t count = std::exchange(count_, 0);
  std::uint32_t b = base.release();
  return TokenStream::adopt(requests::ts_concat_trees(b, count, bytes_.data(), bytes_.size()));
}

}  // namespace vornic::host
