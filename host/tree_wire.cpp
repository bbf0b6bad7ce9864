/*
 * Reads, skips and writes one token tree at a time in the bridge's byte layout. Fields carry no
 * names or offsets, so read, skip and the write functions must agree on their order and sizes; a
 * change to one needs the same change in the others. Stream handles change owner here: writing a
 * group releases its handle into the bytes, while reading or skipping one adopts it.
 */
#include "host/tree_wire.hpp"

#include <utility>

namespace vornic::host::tree_wire {
namespace {

TreeTag read_tag(Reader& r) {
  std::uint8_t t = r.u8();
  // Checked before the cast, since the value selects a case in the switches: 0 to 3 pass, 4 and
  // above are malformed.
  if (t > static_cast<std::uint8_t>(TreeTag::Literal)) Reader::malformed();
  return static_cast<TreeTag>(t);
}

Delimiter read_delimiter(Reader& r) {
  std::uint8_t d = r.u8();
  if (d > static_cast<std::uint8_t>(Delimiter::None)) Reader::malformed();
  return static_cast<Delimiter>(d);
}

LitKind read_lit_kind(Reader& r) {
  std::uint8_t k = r.u8();
  if (k > static_cast<std::uint8_t>(LitKind::Err)) Reader::malformed();
  return static_cast<LitKind>(k);
}

Span read_span(Reader& r) { return Span{r.u32()}; }

}  // namespace

TokenTree read(Reader& r, SymbolTable& symbols) {
  switch (read_tag(r)) {
    case TreeTag::Group: {
      Group g;
      g.delimiter = read_delimiter(r);
      if (r.tag_some()) g.stream = TokenStream::adopt(r.u32());
      g.open = read_span(r);
      g.close = read_span(r);
      g.entire = read_span(r);
      return g;
    }
    case TreeTag::Punct: {
      Punct p;
      p.ch = static_cast<char>(r.u8());
      p.joint = r.boolean();
      p.span = read_span(r);
      return p;
    }
    case TreeTag::Ident: {
      Ident i;
      i.sym = symbols.intern(r.str());
      i.raw = r.boolean();
      i.span = read_span(r);
      return i;
    }
    // Literals are handled after the switch, so that every path through the function ends in a
    // return.
    case TreeTag::Literal: break;
  }
  Literal l;
  l.kind = read_lit_kind(r);
  // The hash byte exists only for raw kinds; reading it for another kind would consume the first
  // byte of the symbol's length.
  if (has_hashes(l.kind)) l.hashes = r.u8();
  l.symbol = symbols.intern(r.str());
  if (r.tag_some()) l.suffix = symbols.intern(r.str());
  l.span = read_span(r);
  return l;
}

void skip(Reader& r, std::vector<TokenStream>& streams) {
  switch (read_tag(r)) {
    case TreeTag::Group:
      read_delimiter(r);
      // The handle cannot be passed over like the other fields: the stream needs an owner to
      // release it.
      if (r.tag_some()) streams.push_back(TokenStream::adopt(r.u32()));
      r.skip(kGroupSpanBytes);
      return;
    case TreeTag::Punct: r.skip(kPunctBytes); return;
    case TreeTag::Ident:
      r.skip_str();
      r.skip(kAfterTextBytes);
      return;
    case TreeTag::Literal:
      // Reading the kind consumes its byte and also tells whether a hash count follows.
      if (has_hashes(read_lit_kind(r))) r.skip(kFlagBytes);
      r.skip_str();
      if (r.tag_some()) r.skip_str();
      r.skip(kHandleBytes);
      return;
  }
}

bool read_punct_of(Reader& r, char ch) {
  // The character is read only after the tag matches. On false the reader may stand in the middle
  // of a tree, so the caller cannot go on to the next tree from there.
  if (read_tag(r) != TreeTag::Punct || r.u8() != static_cast<std::uint8_t>(ch)) return false;
  // The character is already read, so 5 of the 6 bytes remain: the joint flag and the span.
  r.skip(kPunctBytes - kFlagBytes);
  return true;
}

void write_group(Writer& w, Delimiter delimiter, TokenStream&& stream, Span open, Span close, Span entire) {
  w.u8(static_cast<std::uint8_t>(TreeTag::Group));
  w.u8(static_cast<std::uint8_t>(delimiter));
  if (stream.has_handle()) {
    w.some();
    // From here the handle exists only in the encoded bytes, and whoever holds them must send or
    // release it.
    w.u32(stream.release());
  } else {
    w.none();
  }
  w.u32(open.handle);
  w.u32(close.handle);
  w.u32(entire.handle);
}

void write_punct(Writer& w, char ch, bool joint, Span span) {
  w.u8(static_cast<std::uint8_t>(TreeTag::Punct));
  w.u8(static_cast<std::uint8_t>(ch));
  w.boolean(joint);
  w.u32(span.handle);
}

void write_ident(Writer& w, std::string_view text, bool raw, Span span) {
  w.u8(static_cast<std::uint8_t>(TreeTag::Ident));
  w.str(text);
  w.boolean(raw);
  w.u32(span.handle);
}

void write_literal(Writer& w, LitKind kind, std::uint8_t hashes, std::string_view symbol,
                   std::optional<std::string_view> suffix, Span span) {
  w.u8(static_cast<std::uint8_t>(TreeTag::Literal));
  w.u8(static_cast<std::uint8_t>(kind));
  // Hashes given for a kind that is not raw are dropped, matching what read and skip expect.
  if (has_hashes(kind)) w.u8(hashes);
  w.str(symbol);
  if (suffix) {
    w.some();
    w.str(*suffix);
  } else {
    w.none();
  }
  w.u32(span.handle);
}

}  // namespace vornic::host::tree_wire
