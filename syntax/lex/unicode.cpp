/*
 * Answers character property queries with direct comparisons for low code points and a binary
 * search of sorted range tables for the rest.
 */
#include "syntax/lex/unicode.hpp"

namespace vornic::syntax {
namespace unicode_detail {

// Relies on the ranges being sorted and disjoint. With ranges 10-20 and 30-40, 25 lands on the
// second, whose first is greater, so the result is false; past the last range, lo equals the size.
bool contains(const RangeTable& table, char32_t c) {
  // Find the first range whose end is >= c.
  std::size_t lo = 0;
  std::size_t hi = table.size;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (table.data[mid].last < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < table.size && table.data[lo].first <= c;
}

}  // namespace unicode_detail

bool is_grapheme_extend(char32_t c) {
  if (c < 0x300) return false;  // first Grapheme_Extend code point is U+0300
  return unicode_detail::contains(unicode_detail::kGraphemeExtend, c);
}

bool is_printable(char32_t c) {
  if (c < 0x7F) return c >= 0x20;
  return unicode_detail::contains(unicode_detail::kPrintable, c);
}

bool is_xid_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return unicode_detail::contains(unicode_detail::kXidStart, c);
}

bool is_xid_continue(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return unicode_detail::contains(unicode_detail::kXidContinue, c);
}

}  // namespace vornic::syntax
