// Unicode character properties needed by the lexer and string escaping.
#pragma once
#include <cstddef>

namespace vornic::syntax {

// Grapheme_Extend: combining marks and the like; escaped when printing so a
// mark never attaches to a preceding quote or backslash.
bool is_grapheme_extend(char32_t c);

// False for controls, format characters, surrogates, private use,
// unassigned code points, line/paragraph separators and spaces other than
// U+0020: the characters a string's printed form shows as \u{...}.
bool is_printable(char32_t c);

// Identifier classes of UAX #31.
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);

namespace unicode_detail {

// Inclusive range of code points.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// Sorted, non-overlapping ranges.
struct RangeTable {
  const CodeRange* data;
  std::size_t size;
};

bool contains(const RangeTable& table, char32_t c);

// Defined in the generated unicode_tables.cpp.
extern const RangeTable kPrintable;
extern const RangeTable kGraphemeExtend;
extern const RangeTable kXidStart;
extern const RangeTable kXidContinue;

}  // namespace unicode_detail
}  // namespace vornic::syntax
