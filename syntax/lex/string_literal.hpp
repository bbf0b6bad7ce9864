// String literal tokens: making one from a value, reading one's value.
#pragma once
#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/tokens/token_tree.hpp"

namespace vornic::syntax {

// A plain string literal (no prefix, no suffix) whose value is `value`.
host::Literal string_literal(TextView value, host::Span span);

// The value of a plain or raw string literal, or nothing for any other kind
// of literal. The suffix is not part of the value.
Optional<Text> string_literal_value(const host::Literal& literal);

}  // namespace vornic::syntax
