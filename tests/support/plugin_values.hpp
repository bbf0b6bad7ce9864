// The plug-in's vocabulary types (base/) beside the standard ones the tests
// write their expectations in: comparisons, printing for gtest's messages,
// and conversions.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/optional.hpp"
#include "base/text.hpp"

namespace vornic {

template <class T>
bool operator==(const Optional<T>& a, std::nullopt_t) {
  return !a;
}

template <class T, class U>
bool operator==(const Optional<T>& a, const std::optional<U>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

inline std::ostream& operator<<(std::ostream& os, TextView text) {
  return os << std::string_view(text.data(), text.size());
}
inline std::ostream& operator<<(std::ostream& os, const Text& text) { return os << TextView(text); }

inline std::string std_string(TextView text) { return std::string(text.data(), text.size()); }

template <class T>
std::optional<std::string> std_string(const Optional<T>& text) {
  if (!text) return std::nullopt;
  return std_string(*text);
}

}  // namespace vornic
