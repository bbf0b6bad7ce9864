// The proc-macro bridge of rustc 1.95, as host/ speaks it.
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

inline constexpr char kRelease[] = "1.95";

// The handle-counter record: one u32 per handle store, in this order:
// token_stream, span.
inline constexpr unsigned kHandleCounters = 2;

// A request is its tag (the method's index in with_api!), then its arguments in order.
inline constexpr bool kArgumentsReversed = false;

// ts_from_str(&str) -> Result<TokenStream,String>
inline constexpr bool kFromStrReturnsResult = true;

// The requests host/ makes.
namespace tag {
// ts_drop(TokenStream)
inline constexpr std::uint8_t ts_drop[] = {5};
// ts_clone(&TokenStream) -> TokenStream
inline constexpr std::uint8_t ts_clone[] = {6};
// ts_from_str(&str) -> Result<TokenStream,String>
inline constexpr std::uint8_t ts_from_str[] = {9};
// ts_concat_trees(Option<TokenStream>, Vec<TokenTree<TokenStream,Span,Symbol>>) -> TokenStream
inline constexpr std::uint8_t ts_concat_trees[] = {12};
// ts_concat_streams(Option<TokenStream>, Vec<TokenStream>) -> TokenStream
inline constexpr std::uint8_t ts_concat_streams[] = {13};
// ts_into_trees(TokenStream) -> Vec<TokenTree<TokenStream,Span,Symbol>>
inline constexpr std::uint8_t ts_into_trees[] = {14};
// span_resolved_at(Span, Span) -> Span
inline constexpr std::uint8_t span_resolved_at[] = {27};
}  // namespace tag

}  // namespace vornic::host::bridge_table
