// Rust's grammar for what a function signature and an attribute can hold.
// Each rule parses one node at the stream's position and advances past it,
// or records the refusal in the stream and returns nothing. Nodes that are
// printed back exactly as written are kept as the range of trees they cover;
// a rule enters a group only where it must look inside it.
#pragma once
#include <cstdint>

#include "base/optional.hpp"
#include "syntax/parse/parse_stream.hpp"
#include "syntax/parse/punctuated.hpp"

namespace vornic::syntax {

// A type: paths with generic arguments and `Fn(A) -> B` sugar, qualified
// paths, references, raw pointers, slices, arrays, tuples, `fn` pointers,
// `impl Trait`, `dyn Trait + 'a`, bare trait objects, `!`, `_`, macros in
// type position, and an invisible group (a `$t:ty` fragment) as one type.
Optional<TokenRange> parse_type(ParseStream& s);

// A pattern as a function parameter takes it (no top-level `|`).
Optional<TokenRange> parse_param_pattern(ParseStream& s);

// One expression, ending where Rust's expression grammar ends it: before a
// `,` or any tree that cannot continue it. Groups inside are read only as far
// as the expression needs (a group left with trees unread is recorded in the
// stream's state as a leftover).
Optional<TokenRange> parse_expr(ParseStream& s);

// Bounds after `:` in generics and where clauses: `Trait + 'a + ?Sized + for<'b> Fn(&'b u8)`.
Optional<TokenRange> parse_bounds(ParseStream& s);

struct GenericParam {
  enum class Kind : std::uint8_t { Lifetime, Type, Const } kind = Kind::Type;
  TokenRange range;  // attributes, name, bounds, default
  bool is_lifetime() const noexcept { return kind == Kind::Lifetime; }
};

struct Generics {
  Optional<TreeIndex> lt, gt;  // absent when there are no angle brackets
  Punctuated<GenericParam> params;
  Optional<TokenRange> where_clause;  // from `where` to the end of its predicates
};

// `<...>` after a function name, if the stream is at `<`. The two rules fill
// one Generics between them, with the parameters in between: so an
// out-parameter rather than a returned value.
bool parse_generic_params(ParseStream& s, Generics& out);
// `where ...`, if the stream is at `where` (stops before the body's brace group).
bool parse_where_clause(ParseStream& s, Generics& out);

struct GenericArg {
  bool lifetime = false;
  TokenRange range;
  bool is_lifetime() const noexcept { return lifetime; }
};

// Generic arguments in angle brackets: lifetimes, types, constants,
// associated-item bindings `A = T` and bounds `A: B`.
struct AngleArgs {
  Optional<TreeIndex> colon2;  // a `::` written before `<`
  TreeIndex lt, gt;
  Punctuated<GenericArg> args;
};
// At `<`, or at `::<` (the `::` then recorded). Also kept in the parse's
// state when it collects the lists it reads (ParseState::angle_lists).
Optional<AngleArgs> parse_angle_args(ParseStream& s);

struct Param {
  TokenRange range;  // attributes, the self form or pattern and type
};

struct ParamList {
  Punctuated<Param> params;
  Optional<TokenRange> variadic;  // attributes, an optional `pat:`, `...`
};

// The content of a function's parenthesis group: self forms, patterns with
// types, attributes on parameters, a trailing variadic. Reads to the end.
// (It runs as parse_group's body, which takes a success flag.)
bool parse_fn_params(ParseStream& content, ParamList& out);

}  // namespace vornic::syntax
