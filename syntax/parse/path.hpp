// Type paths: `::a::B<'x, T>`, `crate::rt::System`, `a::B::<C>`.
#pragma once
#include <optional>
#include <vector>

#include "syntax/parse/grammar.hpp"
#include "syntax/parse/parse_stream.hpp"

namespace vornic::syntax {

struct PathSegment {
  TreeIndex word;
  std::optional<AngleArgs> args;
};

struct TypePath {
  std::optional<TreeIndex> leading_colon;  // first `:` of a leading `::`
  std::vector<PathSegment> segments;
  std::vector<TreeIndex> separators;  // first `:` of each `::` between segments
};

// Reads one type path at `s` (the caller checks what follows). A segment is
// `self`, `super`, `crate` or `try` (never with generic arguments), or `Self`
// or an identifier that is not reserved, with generic arguments after it or
// after `::`.
std::optional<TypePath> parse_type_path(ParseStream& s);

}  // namespace vornic::syntax
