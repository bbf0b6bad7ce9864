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
#include <optional>
#include <string_view>
#include <vector>

#include "host/span.hpp"
#include "host/symbol.hpp"
#include "host/token_kinds.hpp"
#include "host/token_stream.hpp"
#include "host/token_tree.hpp"
#include "host/wire.hpp"

namespace vornic::host::tree_wire {

// Bytes of the fixed parts passed over unread.
inline constexpr std::size_t kHandleBytes = 4;           // a stream's or a span's handle
inline constexpr std::size_t kFlagBytes = 1;             // a bool, a character, a hash count
inline constexpr std::size_t kGroupSpanBytes = 3 * kHandleBytes;  // open, close, entire
inline constexpr std::size_t kPunctBytes = kFlagBytes + kFlagBytes + kHandleBytes;  // after its tag
inline constexpr std::size_t kAfterTextBytes = kFlagBytes + kHandleBytes;  // an ident's raw flag and span

// A tree whose texts go into `symbols` (one table reached once for many
// trees); a group's stream is adopted.
TokenTree read(Reader& r, SymbolTable& symbols);
// Passes over a tree without decoding it, adopting a group's stream into `streams`.
void skip(Reader& r, std::vector<TokenStream>& streams);
// Whether the tree is a punctuation tree of `ch`; reads it through, or
// stops anywhere in it when it is not.
bool read_punct_of(Reader& r, char ch);

// Writes a tree: a group hands its stream over to the encoding.
void write_group(Writer& w, Delimiter delimiter, TokenStream&& stream, Span open, Span close, Span entire);
void write_punct(Writer& w, char ch, bool joint, Span span);
void write_ident(Writer& w, std::string_view text, bool raw, Span span);
void write_literal(Writer& w, LitKind kind, std::uint8_t hashes, std::string_view symbol,
                   std::optional<std::string_view> suffix, Span span);

}  // namespace vornic::host::tree_wire
