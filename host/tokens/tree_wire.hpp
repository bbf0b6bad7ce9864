// A token tree on the bridge's wire, read, passed over and written side by
// side: a tag (TreeTag), then the tree's fields in this order.
//
//   Group    delimiter u8, Option<stream handle>, open span, close span, entire span
//   Punct    character u8, joint bool, span
//   Ident    text str, raw bool, span
//   Literal  kind u8, hash count u8 (raw kinds only), symbol str, Option<suffix str>, span
//
// Handles and spans are u32; a str is a usize length and its bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/list.hpp"
#include "base/move.hpp"
#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/call/span.hpp"
#include "host/call/symbol.hpp"
#include "host/call/wire.hpp"
#include "host/tokens/token_kinds.hpp"
#include "host/tokens/token_stream.hpp"
#include "host/tokens/token_tree.hpp"

namespace vornic::host::tree_wire {

// Bytes of the fixed parts passed over unread: a stream's or a span's
// handle; a one-byte field (a bool, a character, a delimiter, a hash count);
// a group's three spans (open, close, entire); a punctuation tree after its
// tag; an identifier's raw flag and span after its text.
inline constexpr std::size_t kHandleBytes = 4;
inline constexpr std::size_t kFlagBytes = 1;
inline constexpr std::size_t kGroupSpanBytes = 3 * kHandleBytes;
inline constexpr std::size_t kPunctBytes = kFlagBytes + kFlagBytes + kHandleBytes;
inline constexpr std::size_t kAfterTextBytes = kFlagBytes + kHandleBytes;

// Inline throughout, as the rest of the wire: a body's trees are passed over
// by the thousand.

[[gnu::always_inline]] inline TreeTag read_tag(Reader& r) {
  std::uint8_t t = r.u8();
  if (t > static_cast<std::uint8_t>(TreeTag::Literal)) Reader::malformed();
  return static_cast<TreeTag>(t);
}

[[gnu::always_inline]] inline Delimiter read_delimiter(Reader& r) {
  std::uint8_t d = r.u8();
  if (d > static_cast<std::uint8_t>(Delimiter::None)) Reader::malformed();
  return static_cast<Delimiter>(d);
}

[[gnu::always_inline]] inline LitKind read_lit_kind(Reader& r) {
  std::uint8_t k = r.u8();
  if (k > static_cast<std::uint8_t>(LitKind::Err)) Reader::malformed();
  return static_cast<LitKind>(k);
}

[[gnu::always_inline]] inline Span read_span(Reader& r) { return Span{r.u32()}; }

// A tree whose texts go into `symbols` (one table reached once for many
// trees); a group's stream is adopted.
inline TokenTree read(Reader& r, SymbolTable& symbols) {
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
    case TreeTag::Literal: break;
  }
  Literal l;
  l.kind = read_lit_kind(r);
  if (has_hashes(l.kind)) l.hashes = r.u8();
  l.symbol = symbols.intern(r.str());
  if (r.tag_some()) l.suffix = symbols.intern(r.str());
  l.span = read_span(r);
  return l;
}

// Passes over a tree without decoding it, adopting a group's stream into `streams`.
[[gnu::always_inline]] inline void skip(Reader& r, List<TokenStream>& streams) {
  switch (read_tag(r)) {
    case TreeTag::Group:
      r.skip(kFlagBytes);  // the delimiter
      if (r.tag_some()) streams.push_back(TokenStream::adopt(r.u32()));
      r.skip(kGroupSpanBytes);
      return;
    case TreeTag::Punct: r.skip(kPunctBytes); return;
    case TreeTag::Ident:
      r.skip_str();
      r.skip(kAfterTextBytes);
      return;
    case TreeTag::Literal:
      if (has_hashes(read_lit_kind(r))) r.skip(kFlagBytes);
      r.skip_str();
      if (r.tag_some()) r.skip_str();
      r.skip(kHandleBytes);
      return;
  }
}

// Whether the tree is a punctuation tree of `ch`; reads it through, or
// stops anywhere in it when it is not.
[[gnu::always_inline]] inline bool read_punct_of(Reader& r, char ch) {
  if (read_tag(r) != TreeTag::Punct || r.u8() != static_cast<std::uint8_t>(ch)) return false;
  r.skip(kPunctBytes - kFlagBytes);
  return true;
}

// Writes a tree: a group hands its stream over to the encoding.
[[gnu::always_inline]] inline void write_group(Writer& w, Delimiter delimiter, TokenStream&& stream, Span open,
                                               Span close, Span entire) {
  w.u8(static_cast<std::uint8_t>(TreeTag::Group));
  w.u8(static_cast<std::uint8_t>(delimiter));
  if (stream.has_handle()) {
    w.some();
    w.u32(stream.release());
  } else {
    w.none();
  }
  w.u32(open.handle);
  w.u32(close.handle);
  w.u32(entire.handle);
}

[[gnu::always_inline]] inline void write_punct(Writer& w, char ch, bool joint, Span span) {
  w.u8(static_cast<std::uint8_t>(TreeTag::Punct));
  w.u8(static_cast<std::uint8_t>(ch));
  w.boolean(joint);
  w.u32(span.handle);
}

[[gnu::always_inline]] inline void write_ident(Writer& w, TextView text, bool raw, Span span) {
  w.u8(static_cast<std::uint8_t>(TreeTag::Ident));
  w.str(text);
  w.boolean(raw);
  w.u32(span.handle);
}

inline void write_literal(Writer& w, LitKind kind, std::uint8_t hashes, TextView symbol, Optional<TextView> suffix,
                          Span span) {
  w.u8(static_cast<std::uint8_t>(TreeTag::Literal));
  w.u8(static_cast<std::uint8_t>(kind));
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
