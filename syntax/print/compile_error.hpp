// A refusal placed and printed: a diagnostic spanning what a node prints,
// and its rendering as an invocation of the compiler's `compile_error` macro.
#pragma once
#include "base/function_ref.hpp"
#include "base/move.hpp"
#include "base/text.hpp"
#include "host/call/span.hpp"
#include "host/tokens/encoded_trees.hpp"
#include "host/tokens/token_stream.hpp"
#include "syntax/diagnostic.hpp"
#include "syntax/print/printer.hpp"

namespace vornic::syntax {

// Over a syntax node: from the first to the last top-level tree that
// `print(TokenSink&)` prints for it; the call site twice for an empty node.
Diagnostic diagnostic_spanning(FunctionRef<void(TokenSink&)> print, Text message);

// The eight trees per message: `::core::compile_error!{"message"}`. On a
// thread other than the message's owner the spans fall back to the call site.
void render_compile_error(const Diagnostic& diagnostic, host::EncodedTrees& out);
// The same as a stream of its own (one request).
host::TokenStream render_compile_error(const Diagnostic& diagnostic);

}  // namespace vornic::syntax
