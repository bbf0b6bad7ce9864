// A refusal as a value: messages with the source range each concerns,
// rendered as an invocation of the compiler's `compile_error` macro.
#pragma once
#include <pthread.h>

#include <string>
#include <vector>

#include "host/span.hpp"
#include "host/token_stream.hpp"

namespace vornic::syntax {

struct DiagnosticMessage {
  std::string message;
  host::Span start_span;
  host::Span end_span;
  // The thread that made it. pthread_t, not std::thread::id: <thread> would
  // cost every file that includes this header more than the rest together.
  pthread_t owner_thread;
};

// Holds at least one message; moved, never shared.
class Diagnostic {
 public:
  Diagnostic(host::Span start, host::Span end, std::string message);
  const std::vector<DiagnosticMessage>& messages() const noexcept { return messages_; }
  // Rendering handles any number of messages; nothing here makes more than
  // one, but tests combine them.
  void append(Diagnostic&& other);

 private:
  std::vector<DiagnosticMessage> messages_;
};

Diagnostic diagnostic_at(host::Span span, std::string message);
Diagnostic diagnostic_between(host::Span start, host::Span end, std::string message);

// Over a syntax node: from the first to the last top-level tree that
// `print(TokenSink&)` prints for it; the call site twice for an empty node.
template <class PrintNode>
Diagnostic diagnostic_spanning(PrintNode&& print, std::string message);

// The trees of the rendering, not yet made into a host stream.
std::vector<host::TokenTree> render_compile_error_trees(const Diagnostic& diagnostic);

// The eight trees per message: `::core::compile_error!{"message"}`. On a
// thread other than the message's owner the spans fall back to the call site.
host::TokenStream render_compile_error(const Diagnostic& diagnostic);

}  // namespace vornic::syntax

#include "syntax/print/printer.hpp"

namespace vornic::syntax {

template <class PrintNode>
Diagnostic diagnostic_spanning(PrintNode&& print, std::string message) {
  SpanSink spans;
  print(static_cast<TokenSink&>(spans));
  if (!spans.first) return diagnostic_at(host::Span::call_site(), std::move(message));
  return diagnostic_between(*spans.first, *spans.last, std::move(message));
}

}  // namespace vornic::syntax
