// A path without generic arguments: the path an attribute names (`test`,
// `::a::b`, `unsafe`), the key of an attribute argument (`system`).
#pragma once
#include <cstdint>

#include "base/list.hpp"
#include "base/optional.hpp"
#include "syntax/parse/parse_stream.hpp"

namespace vornic::syntax {

struct SimplePath {
  Optional<TreeIndex> leading_colon;  // first `:` of a leading `::`
  List<TreeIndex> segments;           // the identifiers, inside a `$p:path` fragment if there is one
};

// Which words a segment may be.
enum class PathWords : std::uint8_t {
  // Any identifier, keywords too: an attribute's path (`#[unsafe(no_mangle)]`).
  Any,
  // An identifier that is not reserved, or `self`, `super`, `Self`, `crate`;
  // or else the single word `unsafe`: an argument's key.
  NotReserved,
};

// At the path's first tree; a `$p:path` fragment is read as the path it holds.
bool parse_simple_path(ParseStream& s, PathWords words, SimplePath& out);

}  // namespace vornic::syntax
