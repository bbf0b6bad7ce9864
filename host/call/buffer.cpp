#include "host/call/buffer.hpp"

#include <cstring>
#include <new>

namespace vornic::host {
namespace {

// A zero-capacity buffer still needs a non-null, aligned data pointer: the
// compiler builds a slice from it.
alignas(8) constinit std::uint8_t empty_storage[8] = {};

Buffer own_reserve(Buffer b, std::size_t additional);
void own_drop(Buffer b);

Buffer own_reserve(Buffer b, std::size_t additional) {
  std::size_t need = b.len + additional;
  if (need <= b.capacity) return b;
  // Enough at once for the trees of a stream the plug-in makes.
  std::size_t cap = b.capacity < 256 ? 256 : b.capacity;
  while (cap < need) cap *= 2;
  // The compiler's builtins for the C allocator: <cstdlib> would cost the
  // unit that holds this file some 30 M cc1plus instructions to parse.
  void* mem = b.capacity == 0 ? __builtin_malloc(cap) : __builtin_realloc(b.data, cap);
  if (mem == nullptr) __builtin_abort();  // the compiler's allocator aborts too
  if (b.capacity == 0 && b.len != 0) std::memcpy(mem, b.data, b.len);
  b.data = static_cast<std::uint8_t*>(mem);
  b.capacity = cap;
  return b;
}

void own_drop(Buffer b) {
  if (b.capacity != 0) __builtin_free(b.data);
}

}  // namespace

Buffer make_empty_buffer() noexcept { return Buffer{empty_storage, 0, 0, &own_reserve, &own_drop}; }

OwnedBuffer& OwnedBuffer::operator=(OwnedBuffer&& other) noexcept {
  if (this != &other) {
    raw_.drop(raw_);
    raw_ = other.raw_;
    other.raw_ = make_empty_buffer();
  }
  return *this;
}

OwnedBuffer::~OwnedBuffer() { raw_.drop(raw_); }

Buffer OwnedBuffer::release() noexcept {
  Buffer out = raw_;
  raw_ = make_empty_buffer();
  return out;
}

void OwnedBuffer::grow(std::size_t additional) {
  // Hand the buffer to its own reserve function; take back whatever it gives.
  Buffer b = raw_;
  raw_ = make_empty_buffer();
  raw_ = b.reserve(b, additional);
}

}  // namespace vornic::host
