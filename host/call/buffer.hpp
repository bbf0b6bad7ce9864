// The byte buffer that crosses the bridge, and an owning wrapper for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/text.hpp"

namespace vornic::host {

// Layout shared with the compiler. Whoever made a buffer also supplied the
// two functions that may grow and free it; nobody else touches its memory.
struct Buffer {
  std::uint8_t* data;
  std::size_t len;
  std::size_t capacity;
  Buffer (*reserve)(Buffer, std::size_t additional);
  void (*drop)(Buffer);
};
// Five words: 40 bytes on a 64-bit target, 20 on a 32-bit one.
static_assert(sizeof(Buffer) == 5 * sizeof(void*));

// An empty buffer backed by the plug-in's own allocator functions.
Buffer make_empty_buffer() noexcept;

// Owns one Buffer: grows it through its `reserve`, frees it through its
// `drop`. Moving hands the buffer over; `release` gives up ownership.
class OwnedBuffer {
 public:
  OwnedBuffer() noexcept : raw_(make_empty_buffer()) {}
  explicit OwnedBuffer(Buffer raw) noexcept : raw_(raw) {}
  OwnedBuffer(OwnedBuffer&& other) noexcept : raw_(other.raw_) { other.raw_ = make_empty_buffer(); }
  OwnedBuffer& operator=(OwnedBuffer&& other) noexcept;
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer();

  void clear() noexcept { raw_.len = 0; }
  // Inline: every byte of every request and answer passes here.
  [[gnu::always_inline]] void push(std::uint8_t b) {
    if (raw_.len == raw_.capacity) grow(1);
    raw_.data[raw_.len++] = b;
  }
  [[gnu::always_inline]] void append(const void* bytes, std::size_t n) {
    if (raw_.capacity - raw_.len < n) grow(n);
    if (n != 0) std::memcpy(raw_.data + raw_.len, bytes, n);
    raw_.len += n;
  }
  std::size_t size() const noexcept { return raw_.len; }
  std::size_t capacity() const noexcept { return raw_.capacity; }
  const std::uint8_t* data() const noexcept { return raw_.data; }
  std::uint8_t* data() noexcept { return raw_.data; }
  // Hands the raw buffer to a new owner, leaving an empty one of our own.
  Buffer release() noexcept;

 private:
  void grow(std::size_t additional);
  Buffer raw_;
};

}  // namespace vornic::host
