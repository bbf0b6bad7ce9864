// A fuzz input read as the two streams of one call, built in the test host.
//
//   input := item-text [0xFF arguments-text [0xFF edits]]
//
// Both texts go through the host's lexer, so any Rust item is an input. The
// edits then reshape the trees into forms the lexer never makes but a
// compiler may send: `macro_rules!` fragments in invisible groups, empty
// groups with and without a stream, odd punctuation runs, literals of every
// kind with odd symbols and suffixes, raw identifiers. Every token, and every
// group's opening, closing and whole span, ends up with a span of its own, so
// that a check can tell the input tokens apart by span.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tests/host/test_host.hpp"

namespace vornic::fuzz {

// The host request to fail: the nth of the call (from 0, taken modulo the
// number of requests made), with or without a text.
struct RequestFailure {
  std::uint16_t ordinal = 0;
  bool with_text = true;
};

struct CallInputs {
  std::uint32_t arguments = 0;
  std::uint32_t item = 0;
  std::optional<RequestFailure> failure;  // named by an edit
};

// The two streams, the only ones alive in `host` afterwards; nothing when a
// text does not lex.
std::optional<CallInputs> build_inputs(testhost::TestHost& host, const std::uint8_t* data, std::size_t size);

}  // namespace vornic::fuzz
