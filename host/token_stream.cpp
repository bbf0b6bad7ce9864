/*
 * Turns operations on a stream handle into bridge requests: one lambda writes the arguments,
 * another reads the answer. Handle 0 is an empty stream, so dropping, cloning or taking it apart
 * returns early with no request. Operations that consume the stream call release() before the
 * request, so this object cannot drop a handle it has already passed on, even when the request
 * throws.
 */
#include "host/token_stream.hpp"

#include <exception>

#include "host/request.hpp"

namespace vornic::host {

TokenStream& TokenStream::operator=(TokenStream&& other) noexcept {
  if (this != &other) {
    // Without this check a self-move would drop the stream it is meant to keep.
    reset();
    handle_ = other.handle_;
    other.handle_ = 0;
  }
  return *this;
}

void TokenStream::reset() noexcept {
  std::uint32_t h = release();
  if (h == 0) return;
  // A destructor cannot fail. If the release fails while nothing else is
  // unwinding, the bridge keeps the failure and the frame reports it as the
  // call's failure; during unwinding the first failure already decides.
  try {
    request(Method::ts_drop, [h](Writer& w) { w.u32(h); }, [](Reader&) {});
  } catch (Panic& p) {
    if (std::uncaught_exceptions() == 0 && BRIDGE_STATE != nullptr && !BRIDGE_STATE->deferred_failure)
      BRIDGE_STATE->deferred_failure = std::move(p.text);
  } catch (...) {
  }
}

TokenStream TokenStream::clone() const {
  std::uint32_t h = handle_;
  if (h == 0) return TokenStream();
  return request(Method::ts_clone, [h](Writer& w) { w.u32(h); },
                 [](Reader& r) { return TokenStream(r.u32()); });
}

std::vector<TokenTree> TokenStream::into_trees() && {
  std::uint32_t h = release();
  if (h == 0) return {};
  return request(Method::ts_into_trees, [h](Writer& w) { w.u32(h); },
                 [](Reader& r) { return decode_trees(r); });
}

TokenStream TokenStream::from_trees(std::vector<TokenTree> trees) {
  TokenStream out;
  out.extend(std::move(trees));
  return out;
}

void TokenStream::extend(std::vector<TokenTree> trees) {
  if (trees.empty()) return;
  // Giving up the old handle first leaves this stream empty, so the assignment below has nothing
  // to drop. Otherwise it would drop a handle that the request had already handed over.
  std::uint32_t base = release();
  *this = request(
      Method::ts_concat_trees,
      [&](Writer& w) {
        if (base != 0) {
          w.some();
          w.u32(base);
        } else {
          w.none();
        }
        encode_trees(w, std::move(trees));
      },
      [](Reader& r) { return TokenStream(r.u32()); });
}

std::variant<TokenStream, std::string> TokenStream::from_str(std::string_view text) {
  return request(
      Method::ts_from_str, [text](Writer& w) { w.str(text); },
      [](Reader& r) -> std::variant<TokenStream, std::string> {
        // The answer is tagged: some is followed by the new stream's handle, none by the text of
        // the refusal.
        if (r.tag_some()) return TokenStream(r.u32());
        return std::string(r.str());
      });
}

}  // namespace vornic::host
