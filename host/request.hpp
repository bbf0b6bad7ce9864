// One request to the compiler: its tag and arguments written into the
// bridge's buffer, the compiler's request function called, its answer read.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "host/bridge.hpp"
#include "host/token_tree.hpp"
#include "host/wire.hpp"

namespace vornic::host {

// The compiler's method numbers, in the order of its API list.
enum class Method : std::uint8_t {
  injected_env_var = 0,
  track_env_var,
  track_path,
  literal_from_str,
  emit_diagnostic,
  ts_drop,
  ts_clone,
  ts_is_empty,
  ts_expand_expr,
  ts_from_str,
  ts_to_string,
  ts_from_token_tree,
  ts_concat_trees,
  ts_concat_streams,
  ts_into_trees,
};

void encode_tree(Writer& w, TokenTree&& tree);
void encode_trees(Writer& w, std::vector<TokenTree>&& trees);
TokenTree decode_tree(Reader& r);
std::vector<TokenTree> decode_trees(Reader& r);

// Sends one request. `write_args(Writer&)` encodes the arguments;
// `read_result(Reader&)` decodes a successful answer. An answer that carries
// a failure unwinds with the compiler's text, unreported.
template <class WriteArgs, class ReadResult>
auto request(Method method, WriteArgs&& write_args, ReadResult&& read_result) {
  BridgeUse use;
  Bridge& b = *use;
  b.buffer.clear();
  Writer w(b.buffer);
  w.u8(static_cast<std::uint8_t>(method));
  write_args(w);
  Buffer answer = b.request(b.context, b.buffer.release());
  b.buffer = OwnedBuffer(answer);
  Reader r(b.buffer.data(), b.buffer.size());
  if (!r.tag_some()) {
    std::optional<std::string> text = r.opt_string();
    resume_unwind(std::move(text));
  }
  return read_result(r);
}

}  // namespace vornic::host
