// The place of one tree in a token buffer. Counts, and the offsets `ahead`
// of a stream's position, stay plain integers: an index is neither.
#pragma once
#include <cstdint>

namespace vornic::syntax {

class TreeIndex {
 public:
  constexpr TreeIndex() = default;
  constexpr explicit TreeIndex(std::uint32_t value) : value_(value) {}

  constexpr std::uint32_t value() const noexcept { return value_; }
  // The tree `n` places after this one (`n` = 1: the next).
  constexpr TreeIndex next(std::uint32_t n = 1) const noexcept { return TreeIndex(value_ + n); }
  constexpr TreeIndex& operator++() noexcept {
    ++value_;
    return *this;
  }
  // How many trees lie from `from` up to this one.
  constexpr std::uint32_t operator-(TreeIndex from) const noexcept { return value_ - from.value_; }
  friend constexpr bool operator==(TreeIndex, TreeIndex) = default;
  // Written out: a defaulted <=> needs <compare>, which every file would parse.
  friend constexpr bool operator<(TreeIndex a, TreeIndex b) { return a.value_ < b.value_; }
  friend constexpr bool operator<=(TreeIndex a, TreeIndex b) { return a.value_ <= b.value_; }
  friend constexpr bool operator>(TreeIndex a, TreeIndex b) { return a.value_ > b.value_; }
  friend constexpr bool operator>=(TreeIndex a, TreeIndex b) { return a.value_ >= b.value_; }

 private:
  std::uint32_t value_ = 0;
};

}  // namespace vornic::syntax
