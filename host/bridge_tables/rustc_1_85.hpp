// The proc-macro bridge of rustc 1.85, as host/ speaks it.
// Written by tools/bridge_gen from that release's library/proc_macro/src/bridge/;
// regenerate it rather than edit it.
//
// The generator checked what host/ codes the same for every release: the
// macro entry, buffer and configuration layouts, the call inputs and the
// reply, u32 handles and usize lengths in little-endian order, strings,
// options, results and enum tags as one byte, and the token-tree encoding.
#pragma once
#include <cstdint>

namespace vornic::host::bridge_table {

inline constexpr char kRelease[] = "1.85";

// The handle-counter record: one u32 per handle store, in this order:
// FreeFunctions, TokenStream, SourceFile, Span.
inline constexpr unsigned kHandleCounters = 4;

// A request is its tag (the group's index in with_api!, then the method's
// index in its group), then its arguments, last to first.
inline constexpr bool kArgumentsReversed = true;

// TokenStream::from_str(&str) -> TokenStream
inline constexpr bool kFromStrReturnsResult = false;

// The requests host/ makes.
namespace tag {
// TokenStream::drop(TokenStream)
inline constexpr std::uint8_t ts_drop[] = {1, 0};
// TokenStream::clone(&TokenStream) -> TokenStream
inline constexpr std::uint8_t ts_clone[] = {1, 1};
// TokenStream::from_str(&str) -> TokenStream
inline constexpr std::uint8_t ts_from_str[] = {1, 4};
// TokenStream::concat_trees(Option<TokenStream>, Vec<TokenTree<TokenStream,Span,Symbol>>) -> TokenStream
inline constexpr std::uint8_t ts_concat_trees[] = {1, 7};
// TokenStream::concat_streams(Option<TokenStream>, Vec<TokenStream>) -> TokenStream
inline constexpr std::uint8_t ts_concat_streams[] = {1, 8};
// TokenStream::into_trees(TokenStream) -> Vec<TokenTree<TokenStream,Span,Symbol>>
inline constexpr std::uint8_t ts_into_trees[] = {1, 9};
// Span::resolved_at(Span, Span) -> Span
inline constexpr std::uint8_t span_resolved_at[] = {3, 11};
}  // namespace tag

}  // namespace vornic::host::bridge_table
