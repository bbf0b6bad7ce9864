// Little-endian encoding of the bridge's values into and out of a buffer.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/buffer.hpp"
#include "host/panic.hpp"

namespace vornic::host {

// Holds the buffer by reference, so the buffer must outlive the writer. Nothing marks a value's
// type or end, so a Reader has to make the matching calls in the same order.
class Writer {
 public:
  explicit Writer(OwnedBuffer& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push(v); }
  void boolean(bool v) { out_.push(v ? 1 : 0); }
  void u32(std::uint32_t v) { append_le(v); }
  void usize(std::uint64_t v) { append_le(v); }
  // Eight bytes of length, then the bytes with no terminator: "main" takes 12 bytes, a 4, seven
  // zeros and the four letters.
  void str(std::string_view s) {
    usize(s.size());
    out_.append(s.data(), s.size());
  }
  // Option<T> and Result<T, E> tags: 0 is Some / Ok.
  void some() { u8(0); }
  void none() { u8(1); }

 private:
  template <class T>
  void append_le(T v) {
    unsigned char bytes[sizeof(T)];
    // Shifting keeps the order the same on any host: the u32 0x0102 becomes 02 01 00 00.
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    out_.append(bytes, sizeof(T));
  }
  OwnedBuffer& out_;
};

// Borrows its bytes. Each read calls need() before p_ moves, so a short message panics and is not
// read past end_.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t len) : p_(data), end_(data + len) {}
  std::uint8_t u8() {
    need(1);
    return *p_++;
  }
  bool boolean() {
    std::uint8_t v = u8();
    if (v > 1) malformed();
    return v == 1;
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(read_le(4)); }
  std::uint64_t usize() { return read_le(8); }
  // The view points into the message itself and lasts only as long as those bytes; opt_string()
  // makes a copy.
  std::string_view str() {
    std::uint64_t n = usize();
    need(n);
    std::string_view s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  // Reads an Option/Result tag: true for Some / Ok.
  bool tag_some() {
    std::uint8_t t = u8();
    if (t > 1) malformed();
    return t == 0;
  }
  void skip(std::uint64_t n) {
    need(n);
    p_ += n;
  }
  void skip_str() { skip(usize()); }
  // Where the reader stands, to come back to it.
  const std::uint8_t* mark() const noexcept { return p_; }
  // The mark must come from this reader's own mark(), as it is not checked.
  void rewind(const std::uint8_t* mark) noexcept { p_ = mark; }
  std::optional<std::string> opt_string() {
    if (!tag_some()) return std::nullopt;
    return std::string(str());
  }
  bool at_end() const { return p_ == end_; }

 private:
  std::uint64_t read_le(std::size_t n) {
    need(n);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p_[i]} << (8 * i);
    p_ += n;
    return v;
  }
  void need(std::uint64_t n) {
    // Compares counts before any pointer moves, so a huge length cannot overflow p_.
    if (static_cast<std::uint64_t>(end_ - p_) < n) malformed();
  }
  [[noreturn]] static void malformed() { panic("malformed message from the compiler's proc-macro bridge"); }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace vornic::host
