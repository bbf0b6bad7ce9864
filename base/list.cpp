/*
 * Manages List's block by element count and byte size only. Whoever asks for a slot constructs the
 * element in it and then raises size_ itself, so a constructor that throws leaves the count right.
 */
#include "base/list.hpp"

#include <cstring>

namespace vornic {

ListStorage::ListStorage(ListStorage&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

ListStorage::~ListStorage() { ::operator delete(data_); }

// A cleared list still owns its block, so that is freed here; its elements must already be
// destroyed.
void ListStorage::take(ListStorage& other) noexcept {
  ::operator delete(data_);
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

void ListStorage::grow(std::size_t capacity, std::size_t size, Relocate relocate) {
  void* block = ::operator new(capacity* size);
  if (size_ != 0) {
    if (relocate == nullptr)
      std::memcpy(block, data_, size_ * size);
    else
      relocate(block, data_, size_);
  }
  ::operator delete(data_);
  data_ = block;
  capacity_ = capacity;
}

void* ListStorage::slot_at_end(std::size_t size, Relocate relocate) {
  // Pushes alone give capacities 4, 8, 16; after reserve(5) the next growth is to 10.
  if (size_ == capacity_) grow(capacity_ < 4 ? 4 : 2 * capacity_, size, relocate);
  return static_cast<char*>(data_) + size_ * size;
}

}  // namespace vornic
