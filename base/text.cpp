/*
 * Compares and searches views, and manages the buffer a Text owns. Appending goes through reserve,
 * which alone allocates; capacity_ counts the NUL, so a buffer of 16 holds 15 characters. A
 * moved-from Text has no buffer and reads as empty.
 */
#include "base/text.hpp"

#include <cstring>
#include <new>

namespace vornic {

bool TextView::starts_with(TextView prefix) const noexcept {
  return prefix.size_ <= size_ && std::memcmp(data_, prefix.data_, prefix.size_) == 0;
}

// Needs no strlen: a NUL in `text` ends the scan before anything past it is read. A view that
// itself contains a NUL therefore equals no literal.
bool TextView::equals(const char* text) const noexcept {
  std::size_t i = 0;
  for (; i < size_; ++i)
    if (text[i] != data_[i] || text[i] == '\0') return false;
  return text[i] == '\0';
}

std::size_t TextView::find(char c, std::size_t pos) const noexcept {
  for (std::size_t i = pos; i < size_; ++i)
    if (data_[i] == c) return i;
  return npos;
}

std::size_t TextView::find(TextView text, std::size_t pos) const noexcept {
  // Adding on the left avoids size_ - text.size_, which would wrap for a text longer than the
  // view. An empty text is found at `pos` itself, if that is at most size_.
  for (std::size_t i = pos; i + text.size_ <= size_; ++i)
    if (std::memcmp(data_ + i, text.data_, text.size_) == 0) return i;
  return npos;
}

Text::Text(TextView text) { append(text); }

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    size_ = 0;
    append(other);
  }
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    ::operator delete(data_);
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

Text::~Text() { ::operator delete(data_); }

void Text::reserve(std::size_t size) {
  // `size` leaves out the NUL, hence the strict comparison. From capacity 16, a size of 16 gives
  // 32, and a size of 40 gives 41.
  if (size < capacity_) return;
  std::size_t capacity = 2 * capacity_;
  if (capacity < size + 1) capacity = size + 1;
  if (capacity < 16) capacity = 16;
  char* block = static_cast<char*>(::operator new(capacity));
  if (size_ != 0) std::memcpy(block, data_, size_);
  block[size_] = 0;
  ::operator delete(data_);
  data_ = block;
  capacity_ = capacity;
}

void Text::push_back(char c) {
  reserve(size_ + 1);
  data_[size_++] = c;
  data_[size_] = 0;
}

Text& Text::append(TextView text) {
  if (text.empty() && data_ != nullptr) return *this;
  reserve(size_ + text.size());
  if (!text.empty()) std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
  data_[size_] = 0;
  return *this;
}

Text operator+(const char* a, const Text& b) {
  Text out(a);
  out.reserve(out.size() + b.size());
  out.append(b);
  return out;
}

Text decimal(std::uint64_t n) {
  // The largest 64-bit value has 20 digits. They are filled in from the end, and the do loop makes
  // 0 come out as one digit.
  char digits[20];
  std::size_t i = sizeof digits;
  do {
    digits[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return Text(digits + i, sizeof digits - i);
}

}  // namespace vornic
