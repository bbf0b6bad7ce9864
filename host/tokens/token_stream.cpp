/*
 * Manages ownership of compiler-held streams and forwards their operations to the functions in
 * requests. A handle is given up with release() before a request that consumes it, so no
 * destructor drops it a second time. Handle 0 means empty and is answered locally when dropping,
 * cloning or splitting into trees. Releases run from destructors and so go through
 * release_quietly, which lets no exception out.
 */
#include "host/tokens/token_stream.hpp"

#include <exception>

#include "host/call/bridge.hpp"
#include "host/call/panic.hpp"
#include "host/tokens/encoded_trees.hpp"
#include "host/tokens/request.hpp"
#include "host/tokens/token_tree.hpp"

namespace vornic::host {

TokenStream& TokenStream::operator=(TokenStream&& other) noexcept {
  if (this != &other) {
    reset();
    handle_ = other.handle_;
    other.handle_ = 0;
  }
  return *this;
}

namespace {

// A destructor cannot fail. If a release fails while nothing else is
// unwinding, the bridge keeps the failure and the frame reports it as the
// call's failure; during unwinding the first failure already decides.
template <class Release>
void release_quietly(Release&& release) noexcept {
  try {
    release();
  } catch (Panic& p) {
    if (std::uncaught_exceptions() == 0 && BRIDGE_STATE != nullptr && !BRIDGE_STATE->deferred_failure)
      BRIDGE_STATE->deferred_failure = vornic::move(p.text);
  } catch (...) {
  }
}

}  // namespace

void TokenStream::reset() noexcept {
  std::uint32_t h = release();
  if (h != 0) release_quietly([h] { requests::ts_drop(h); });
}

void TokenStream::release_all(List<TokenStream>&& streams) noexcept {
  // Taking the list over ties the streams to this function: those not released below are dropped
  // by their own destructors on return.
  List<TokenStream> held = vornic::move(streams);
  if (held.size() < 2) return;  // one goes with its own release
  release_quietly([&held] {
    List<std::uint32_t> handles;
    handles.reserve(held.size());
    // Once released here, the streams in held send nothing when destroyed. Five streams thus cost
    // two requests, one to join them and one to drop the result, instead of five.
    for (TokenStream& s : held) handles.push_back(s.release());
    requests::ts_drop(requests::ts_concat_streams(handles));
  });
}

TokenStream TokenStream::clone() const {
  std::uint32_t h = handle_;
  if (h == 0) return TokenStream();
  return TokenStream(requests::ts_clone(h));
}

List<TokenTree> TokenStream::into_trees() && {
  std::uint32_t h = release();
  if (h == 0) return {};
  return requests::ts_into_trees(h);
}

List<TokenTree> TokenStream::into_trees_led_by(TextView puncts, List<TokenStream>& passed_over) && {
  std::uint32_t h = release();
  if (h == 0) return {};
  return requests::ts_into_trees_led_by(h, puncts, passed_over);
}

TokenStream TokenStream::from_trees(List<TokenTree> trees) {
  TokenStream out;
  out.extend(vornic::move(trees));
  return out;
}

void TokenStream::extend(List<TokenTree> trees) {
  EncodedTrees encoded;
  // Moving this stream into finish() as the base empties it, so the assignment has no old handle
  // to drop. With no trees, the same handle simply comes back.
  encoded.trees(vornic::move(trees));
  *this = vornic::move(encoded).finish(vornic::move(*this));
}

FromStr TokenStream::from_str(TextView text) {
  requests::FromStrAnswer made = requests::ts_from_str(text);
  if (made.handle) return FromStr{TokenStream(*made.handle), Text()};
  return FromStr{{}, vornic::move(made.refusal)};
}

}  // namespace vornic::host
