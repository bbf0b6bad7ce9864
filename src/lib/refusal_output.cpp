#include "src/lib/refusal_output.hpp"

#include "base/move.hpp"
#include "host/tokens/encoded_trees.hpp"
#include "syntax/print/compile_error.hpp"
#include "syntax/print/printer.hpp"

namespace vornic::lib {

host::TokenStream append_compile_error(host::TokenStream input, syntax::Diagnostic diagnostic) {
  // One request: the rendered trees go straight onto the end of the input.
  host::EncodedTrees out;
  syntax::render_compile_error(diagnostic, out);
  return vornic::move(out).finish(vornic::move(input));
}

host::TokenStream append_compile_error(syntax::TokenBuffer& input, syntax::Diagnostic diagnostic) {
  // One request for both.
  host::EncodedTrees out;
  syntax::EncodingSink sink(out);
  syntax::print_as_received(input, input.root(), sink);
  syntax::render_compile_error(diagnostic, out);
  return vornic::move(out).finish();
}

host::TokenStream compile_error_alone(syntax::Diagnostic diagnostic) {
  return syntax::render_compile_error(diagnostic);
}

}  // namespace vornic::lib
