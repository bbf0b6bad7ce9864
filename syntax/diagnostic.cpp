#include "syntax/diagnostic.hpp"

#include "syntax/lex/string_literal.hpp"
#include "syntax/print/token_builder.hpp"

namespace vornic::syntax {

Diagnostic::Diagnostic(host::Span start, host::Span end, std::string message) {
  messages_.push_back(DiagnosticMessage{std::move(message), start, end, pthread_self()});
}

void Diagnostic::append(Diagnostic&& other) {
  for (DiagnosticMessage& m : other.messages_) messages_.push_back(std::move(m));
  other.messages_.clear();
}

Diagnostic diagnostic_at(host::Span span, std::string message) {
  return Diagnostic(span, span, std::move(message));
}

Diagnostic diagnostic_between(host::Span start, host::Span end, std::string message) {
  return Diagnostic(start, end, std::move(message));
}

host::TokenStream render_compile_error(const Diagnostic& diagnostic) {
  return host::TokenStream::from_trees(render_compile_error_trees(diagnostic));
}

std::vector<host::TokenTree> render_compile_error_trees(const Diagnostic& diagnostic) {
  TokenBuilder out;
  for (const DiagnosticMessage& m : diagnostic.messages()) {
    host::Span start = m.start_span;
    host::Span end = m.end_span;
    if (!pthread_equal(m.owner_thread, pthread_self())) start = end = host::Span::call_site();
    out.punct("::", start);
    out.ident("core", start);
    out.punct("::", start);
    out.ident("compile_error", start);
    out.punct("!", start);
    TokenBuilder message;
    message.tree(string_literal(m.message, end));
    out.group(host::Delimiter::Brace, std::move(message), end);
  }
  return std::move(out).take();
}

}  // namespace vornic::syntax
