/*
 * Tests the Unicode range tables in two ways. The first test walks the raw ranges and checks the
 * order and bounds that a sorted search of them would need. The others probe the predicates,
 * is_printable, is_grapheme_extend and the two XID classes, at chosen code points, many of them at
 * the edges of a range. A failing probe prints its code point in hex.
 */
#include <gtest/gtest.h>

#include "syntax/lex/unicode.hpp"

namespace vornic::syntax {
namespace {

TEST(UnicodeTables, RangesAreSortedAndDisjoint) {
  using unicode_detail::RangeTable;
  for (const RangeTable* t : {&unicode_detail::kPrintable, &unicode_detail::kGraphemeExtend, &unicode_detail::kXidStart,
                              &unicode_detail::kXidContinue}) {
    // An empty table would pass the loop below without a single check, so it fails here.
    ASSERT_GT(t->size, 0u);
    for (std::size_t i = 0; i < t->size; ++i) {
      EXPECT_LE(t->data[i].first, t->data[i].last);
      EXPECT_LE(t->data[i].last, 0x10FFFFu);
      // Adjacent ranges would have been merged by the generator.
      if (i > 0) {
        // At least one code point must lie between neighbours: after a range ending at 0x39, one
        // starting at 0x3A fails and one at 0x3B passes.
        EXPECT_GT(t->data[i].first, t->data[i - 1].last + 1);
      }
    }
  }
}

TEST(UnicodeTables, NotPrintable) {
  for (char32_t c = 0; c < 0x20; ++c) EXPECT_FALSE(is_printable(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (char32_t c = 0x7F; c <= 0xA0; ++c) EXPECT_FALSE(is_printable(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (char32_t c : {0xADu, 0x200Bu, 0x2028u, 0x2029u, 0x3000u, 0xFEFFu,  // Cf, Zl, Zp, Zs
                     0xD800u, 0xDFFFu,                                    // Cs
                     0xE000u, 0xF0000u,                                   // Co
                     0x378u, 0x10FFFFu}) {                                // Cn
    EXPECT_FALSE(is_printable(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(UnicodeTables, Printable) {
  for (char32_t c = 0x20; c < 0x7F; ++c) EXPECT_TRUE(is_printable(c)) << std::hex << static_cast<std::uint32_t>(c);
  for (char32_t c : {0xA1u, 0xE9u, 0x301u, 0x4E00u, 0x9FFFu, 0xAC00u, 0x20000u, 0x1F980u}) {
    EXPECT_TRUE(is_printable(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(UnicodeTables, GraphemeExtend) {
  // 0x300 and 0x36F are the two ends of one run; 0x2FF and 0x370 below lie just outside it.
  for (char32_t c : {0x300u, 0x301u, 0x36Fu, 0x200Cu, 0xFE0Fu, 0xE0100u}) {
    EXPECT_TRUE(is_grapheme_extend(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
  for (char32_t c : {0x0u, 0x41u, 0xE9u, 0x2FFu, 0x370u, 0x200Bu}) {
    EXPECT_FALSE(is_grapheme_extend(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(UnicodeTables, IdentifierClasses) {
  // `_` continues an identifier but does not start one here, so is_xid_start alone does not accept
  // a leading underscore.
  struct Case {
    char32_t c;
    bool start;
    bool cont;
  };
  const Case cases[] = {
      {'a', true, true},     {'Z', true, true},      {'_', false, true},      {'7', false, true},
      {'$', false, false},   {' ', false, false},    {0xE9, true, true},      {0x301, false, true},
      {0xB7, false, true},   {0x4E00, true, true},   {0x9FFF, true, true},    {0xAC00, true, true},
      {0x20000, true, true}, {0x2028, false, false}, {0x1F980, false, false}, {0x3000, false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(is_xid_start(k.c), k.start) << std::hex << static_cast<std::uint32_t>(k.c);
    EXPECT_EQ(is_xid_continue(k.c), k.cont) << std::hex << static_cast<std::uint32_t>(k.c);
  }
}

}  // namespace
}  // namespace vornic::syntax
