// A source position handed out by the compiler: an opaque number.
#pragma once
#include <cstdint>

namespace vornic::host {

struct Span {
  std::uint32_t handle = 0;
  // The position of the attribute being expanded; needs a call in progress.
  static Span call_site();
  friend bool operator==(Span, Span) = default;
};

}  // namespace vornic::host
