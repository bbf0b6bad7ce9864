// The expansions' own refusal texts.
#pragma once

namespace vornic::lib::messages {

inline constexpr const char* kMissingAsync = "the async keyword is missing from the function declaration";
inline constexpr const char* kUnknownAttribute = "Unknown attribute specified";
inline constexpr const char* kExpectedPath = "Expected path";

}  // namespace vornic::lib::messages
