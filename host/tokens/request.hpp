// The requests host/ makes of the compiler (host/tokens/requests.def lists them),
// one function each. How each is written on the wire (its tag, the order of
// its arguments, the shape of its answer) is the configured rustc release's,
// from the bridge table that request.cpp alone compiles against. A failure
// answer unwinds with the compiler's text, unreported.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/list.hpp"
#include "base/text.hpp"
#include "host/tokens/token_tree.hpp"

namespace vornic::host::requests {

// Stream handles passed by value are handed over to the compiler.
void ts_drop(std::uint32_t stream);
std::uint32_t ts_clone(std::uint32_t stream);
List<TokenTree> ts_into_trees(std::uint32_t stream);
// The same when only a leading run of these punctuation characters would be
// read: the trees come back only when the stream starts with that run;
// otherwise none are decoded, and the streams of its groups are added to
// `passed_over` (they are ours to release).
List<TokenTree> ts_into_trees_led_by(std::uint32_t stream, TextView puncts, List<TokenStream>& passed_over);
// `base` 0: no stream to extend. `trees`: `count` trees as the bridge
// encodes them (host::EncodedTrees).
std::uint32_t ts_concat_trees(std::uint32_t base, std::uint64_t count, const std::uint8_t* trees, std::size_t size);
// One stream of the trees of all of `streams`, which are handed over.
std::uint32_t ts_concat_streams(const List<std::uint32_t>& streams);
// The new stream's handle, or none and the compiler's reason for refusing
// the text (its failure answer too: the text, or none).
struct FromStrAnswer {
  Optional<std::uint32_t> handle;
  Text refusal;
};
FromStrAnswer ts_from_str(TextView text);

}  // namespace vornic::host::requests
