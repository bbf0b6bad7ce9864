// Type paths: `::a::B<'x, T>`, `crate::rt::System`, `a::B::<C>`.
#pragma once
#include "base/list.hpp"
#include "base/optional.hpp"
#include "syntax/parse/grammar/grammar.hpp"
#include "syntax/parse/parse_stream.hpp"

namespace vornic::syntax {

struct PathSegment {
  TreeIndex word;
  Optional<AngleArgs> args;
};

struct TypePath {
  Optional<TreeIndex> leading_colon;  // first `:` of a leading `::`
  List<PathSegment> segments;
  List<TreeIndex> separators;  // first `:` of each `::` between segments
};

// Reads one type path at `s` (the caller checks what follows). A segment is
// `self`, `super`, `crate` or `try` (never with generic arguments), or `Self`
// or an identifier that is not reserved, with generic arguments after it or
// after `::`.
Optional<TypePath> parse_type_path(ParseStream& s);

}  // namespace vornic::syntax
