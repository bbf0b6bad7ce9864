// A token stream held by the compiler, named here by its handle.
#pragma once
#include <cstdint>

#include "base/list.hpp"
#include "base/optional.hpp"
#include "base/text.hpp"

namespace vornic::host {

class TokenTree;
struct FromStr;

// Move-only owner of one handle. An empty stream made in the plug-in has no
// handle. A stream with a handle is released exactly once: by a `ts_drop`
// request when it is destroyed, or by being handed back to the compiler.
class TokenStream {
 public:
  TokenStream() noexcept = default;
  static TokenStream adopt(std::uint32_t handle) noexcept { return TokenStream(handle); }
  TokenStream(TokenStream&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  TokenStream& operator=(TokenStream&& other) noexcept;
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;
  ~TokenStream() { reset(); }

  bool has_handle() const noexcept { return handle_ != 0; }
  std::uint32_t handle() const noexcept { return handle_; }
  // Gives up ownership of the handle (it is being handed to the compiler).
  std::uint32_t release() noexcept {
    std::uint32_t h = handle_;
    handle_ = 0;
    return h;
  }

  // One request each.
  TokenStream clone() const;
  List<TokenTree> into_trees() &&;
  // The trees only when they start with these punctuation characters;
  // otherwise none, and the streams of the groups among them go to
  // `passed_over`, undecoded like the rest (host::requests::ts_into_trees_led_by).
  List<TokenTree> into_trees_led_by(TextView puncts, List<TokenStream>& passed_over) &&;
  static TokenStream from_trees(List<TokenTree> trees);
  // One request: the trees go after this stream's own.
  void extend(List<TokenTree> trees);
  // The compiler's parse of `text`.
  static FromStr from_str(TextView text);
  // Releases them all with two requests at most, however many they are:
  // one stream made of them all (ts_concat_streams), then its release.
  // Fails as a destructor's release does.
  static void release_all(List<TokenStream>&& streams) noexcept;

 private:
  explicit TokenStream(std::uint32_t handle) noexcept : handle_(handle) {}
  void reset() noexcept;
  std::uint32_t handle_ = 0;
};

// The stream a text makes; none, and the compiler's text, when the compiler
// refused the text or failed (a release that panics on text it cannot read).
struct FromStr {
  Optional<TokenStream> stream;
  Text refusal;
};

}  // namespace vornic::host
