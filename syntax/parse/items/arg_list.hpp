// The argument list of an attribute: `key`, `key(...)` or `key = value`,
// separated by single commas, with at most one trailing comma.
#pragma once
#include <cstdint>

#include "base/list.hpp"
#include "base/optional.hpp"
#include "syntax/parse/grammar/simple_path.hpp"
#include "syntax/parse/parse_stream.hpp"

namespace vornic::syntax {

struct Argument {
  enum class Tail : std::uint8_t { Bare, Group, Value };
  SimplePath key;
  Tail tail = Tail::Bare;
  Optional<TreeIndex> group;
  Optional<TreeIndex> eq;  // the `=` (the first character of `==` or `=>` counts)
  TokenRange value;
  // When the value is one literal token, also as a `$s:literal` fragment:
  // that token (inside the fragment).
  Optional<TreeIndex> literal;
  TokenRange whole;  // first to last tree of the argument
};

struct ArgumentList {
  List<Argument> arguments;
};

// Reads the arguments to the end of `s`'s scope (parse_all refuses what a
// value's groups leave unread).
Optional<ArgumentList> parse_argument_list(ParseStream& s);

}  // namespace vornic::syntax
