/*
 * Builds diagnostics of one message, each marked with the thread that made it, and joins them by
 * moving messages across.
 */
#include "syntax/diagnostic.hpp"

namespace vornic::syntax {

const void* this_thread_mark() noexcept {
  // Each running thread has its own, at its own address.
  static thread_local char mark;
  // Only the address matters; the char is not read.
  return &mark;
}

Diagnostic::Diagnostic(host::Span start, host::Span end, Text message) {
  messages_.push_back(DiagnosticMessage{vornic::move(message), start, end, this_thread_mark()});
}

// `other` ends with no messages, so it should not be rendered afterwards.
void Diagnostic::append(Diagnostic&& other) {
  for (DiagnosticMessage& m : other.messages_) messages_.push_back(vornic::move(m));
  other.messages_.clear();
}

Diagnostic diagnostic_at(host::Span span, Text message) { return Diagnostic(span, span, vornic::move(message)); }

Diagnostic diagnostic_between(host::Span start, host::Span end, Text message) {
  return Diagnostic(start, end, vornic::move(message));
}

}  // namespace vornic::syntax
