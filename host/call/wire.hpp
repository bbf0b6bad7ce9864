// Little-endian encoding of the bridge's values into and out of a buffer. A
// usize is the target's own: 4 bytes on a 32-bit target, 8 on a 64-bit one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/call/buffer.hpp"
#include "host/call/panic.hpp"

namespace vornic::host {

// Whether this machine stores numbers as the bridge does, least significant
// byte first. GCC and Clang say so themselves; <bit> would cost every file
// that includes this one.
inline constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Inline throughout: every byte of every request passes here.
class Writer {
 public:
  explicit Writer(OwnedBuffer& out) : out_(out) {}
  [[gnu::always_inline]] void u8(std::uint8_t v) { out_.push(v); }
  [[gnu::always_inline]] void boolean(bool v) { out_.push(v ? 1 : 0); }
  [[gnu::always_inline]] void u32(std::uint32_t v) { append_le(v); }
  [[gnu::always_inline]] void usize(std::uint64_t v) { append_le(static_cast<std::size_t>(v)); }
  [[gnu::always_inline]] void str(TextView s) {
    usize(s.size());
    out_.append(s.data(), s.size());
  }
  void bytes(const std::uint8_t* data, std::size_t size) { out_.append(data, size); }
  // Option<T> and Result<T, E> tags: 0 is Some / Ok.
  [[gnu::always_inline]] void some() { u8(0); }
  [[gnu::always_inline]] void none() { u8(1); }

 private:
  template <class T>
  [[gnu::always_inline]] void append_le(T v) {
    unsigned char bytes[sizeof(T)];
    if constexpr (kLittleEndian) {
      std::memcpy(bytes, &v, sizeof(T));
    } else {
      for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    }
    out_.append(bytes, sizeof(T));
  }
  OwnedBuffer& out_;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t len) : p_(data), end_(data + len) {}
  [[gnu::always_inline]] std::uint8_t u8() {
    need(1);
    return *p_++;
  }
  [[gnu::always_inline]] bool boolean() {
    std::uint8_t v = u8();
    if (v > 1) malformed();
    return v == 1;
  }
  [[gnu::always_inline]] std::uint32_t u32() { return read_le<std::uint32_t>(); }
  [[gnu::always_inline]] std::size_t usize() { return read_le<std::size_t>(); }
  [[gnu::always_inline]] TextView str() {
    std::size_t n = usize();
    need(n);
    TextView s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  // Reads an Option/Result tag: true for Some / Ok.
  [[gnu::always_inline]] bool tag_some() {
    std::uint8_t t = u8();
    if (t > 1) malformed();
    return t == 0;
  }
  [[gnu::always_inline]] void skip(std::uint64_t n) {
    need(n);
    p_ += n;
  }
  [[gnu::always_inline]] void skip_str() { skip(usize()); }
  // Where the reader stands, to come back to it.
  const std::uint8_t* mark() const noexcept { return p_; }
  void rewind(const std::uint8_t* mark) noexcept { p_ = mark; }
  Optional<Text> opt_string() {
    if (!tag_some()) return {};
    return Text(str());
  }
  [[noreturn]] static void malformed() { panic("malformed message from the compiler's proc-macro bridge"); }

 private:
  template <class T>
  [[gnu::always_inline]] T read_le() {
    need(sizeof(T));
    T v;
    if constexpr (kLittleEndian) {
      std::memcpy(&v, p_, sizeof(T));
    } else {
      v = 0;
      for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(T{p_[i]} << (8 * i));
    }
    p_ += sizeof(T);
    return v;
  }
  [[gnu::always_inline]] void need(std::uint64_t n) {
    if (static_cast<std::uint64_t>(end_ - p_) < n) malformed();
  }
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace vornic::host
