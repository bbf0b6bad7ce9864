// The argument list of an attribute: `key`, `key(...)` or `key = value`,
// separated by single commas, with at most one trailing comma.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "syntax/parse/parse_stream.hpp"

namespace vornic::syntax {

struct ArgKey {
  std::optional<std::uint32_t> leading_colon;  // first `:` of a leading `::`
  std::vector<std::uint32_t> segments;         // identifiers
};

struct Argument {
  enum class Tail : std::uint8_t { Bare, Group, Value };
  ArgKey key;
  Tail tail = Tail::Bare;
  std::optional<std::uint32_t> group;
  std::optional<std::uint32_t> eq;  // the `=` (the first character of `==` or `=>` counts)
  TokenRange value;
  // The value is one literal (a literal token, `true`, `false`, or `-` and a number).
  bool literal_value = false;
  TokenRange whole;  // first to last tree of the argument
};

struct ArgumentList {
  std::vector<Argument> arguments;
};

// Reads the whole top scope of `s`.
std::optional<ArgumentList> parse_argument_list(ParseStream& s);

}  // namespace vornic::syntax
