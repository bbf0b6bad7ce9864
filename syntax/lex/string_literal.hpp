// String literal tokens: making one from a value, reading one's value.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "host/token_tree.hpp"

namespace vornic::syntax {

// A plain string literal (no prefix, no suffix) whose value is `value`.
host::Literal string_literal(std::string_view value, host::Span span);

// The value of a plain or raw string literal, or nothing for any other kind
// of literal. The suffix is not part of the value.
std::optional<std::string> string_literal_value(const host::Literal& literal);

}  // namespace vornic::syntax
