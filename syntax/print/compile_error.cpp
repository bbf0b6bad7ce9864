/*
 * Finds the place of a refusal by running a node's printer into a sink that only notes spans, and
 * writes each message of a diagnostic as a macro invocation.
 */
#include "syntax/print/compile_error.hpp"

#include "syntax/lex/string_literal.hpp"

namespace vornic::syntax {

Diagnostic diagnostic_spanning(FunctionRef<void(TokenSink&)> print, Text message) {
  SpanSink spans;
  print(spans);
  // SpanSink sets both spans together, so testing the first covers the last.
  if (!spans.first) return diagnostic_at(host::Span::call_site(), vornic::move(message));
  return diagnostic_between(*spans.first, *spans.last, vornic::move(message));
}

void render_compile_error(const Diagnostic& diagnostic, host::EncodedTrees& out) {
  for (const DiagnosticMessage& m : diagnostic.messages()) {
    host::Span start = m.start_span;
    host::Span end = m.end_span;
    if (m.owner_thread != this_thread_mark()) start = end = host::Span::call_site();
    // The path and `!` take the start span, the literal and its braces the end span, so the
    // invocation stretches over the refused range.
    out.puncts("::", start);
    out.ident("core", start);
    out.puncts("::", start);
    out.ident("compile_error", start);
    out.punct('!', host::Spacing::Alone, start);
    host::EncodedTrees message;
    message.tree(string_literal(m.message, end));
    // A braced invocation needs no semicolon as an item or statement, so several can follow one
    // another.
    out.group(host::Delimiter::Brace, vornic::move(message).finish(), end);
  }
}

host::TokenStream render_compile_error(const Diagnostic& diagnostic) {
  host::EncodedTrees out;
  render_compile_error(diagnostic, out);
  return vornic::move(out).finish();
}

}  // namespace vornic::syntax
