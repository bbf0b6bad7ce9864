// Kinds shared by the bridge wire format and the syntax layer.
#pragma once
#include <cstdint>

namespace vornic::host {

// Wire order of the bridge's delimiter tag.
enum class Delimiter : std::uint8_t { Parenthesis = 0, Brace = 1, Bracket = 2, None = 3 };

// Wire order of the bridge's literal kind tag. The raw kinds carry a hash
// count next to them on the wire.
enum class LitKind : std::uint8_t {
  Byte = 0,
  Char = 1,
  Integer = 2,
  Float = 3,
  Str = 4,
  StrRaw = 5,
  ByteStr = 6,
  ByteStrRaw = 7,
  CStr = 8,
  CStrRaw = 9,
  Err = 10,
};

// Whether a punctuation character is joined to the next one, as the first
// of `::` or `->` is, or stands alone; the wire carries it as a bool.
enum class Spacing : std::uint8_t { Alone, Joint };

constexpr bool has_hashes(LitKind k) {
  return k == LitKind::StrRaw || k == LitKind::ByteStrRaw || k == LitKind::CStrRaw;
}

}  // namespace vornic::host
