// Type paths: `::a::B<'x, T>`, `crate::rt::System`, `a::B::<C>`.
#pragma once
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "host/token_tree.hpp"
#include "syntax/parse/grammar.hpp"
#include "syntax/parse/parse_all.hpp"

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

// A path read whole, with every list of generic arguments it holds at any
// depth (inside a reference, tuple, slice or array argument too).
struct WholePath {
  TypePath path;
  std::vector<AngleArgs> argument_lists;  // in the order of their `<`
};

// A path together with the trees it was parsed from.
using PathValue = Parsed<WholePath>;

// Reads one type path at `s` (the caller checks what follows).
std::optional<TypePath> parse_type_path(ParseStream& s);

// Why a string literal is no path: nothing to tell (another kind of literal,
// a suffix, a value that is not exactly one path), or, for a value that
// nests past the parser's limit, the refusal that names the limit.
using NotAPath = std::optional<Diagnostic>;

// The value of a plain or raw string literal read as exactly one path, every
// token spanned at the literal.
std::variant<PathValue, NotAPath> path_from_string_literal(const host::Literal& literal);

}  // namespace vornic::syntax
