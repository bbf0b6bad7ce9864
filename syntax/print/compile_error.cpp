#include "syntax/print/compile_error.hpp"

#include "syntax/lex/string_literal.hpp"
#include "syntax/print/token_builder.hpp"

namespace vornic::syntax {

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
