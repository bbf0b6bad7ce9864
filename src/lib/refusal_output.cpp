#include "src/lib/refusal_output.hpp"

#include "syntax/print/compile_error.hpp"

namespace vornic::lib {

host::TokenStream append_compile_error(host::TokenStream input, syntax::Diagnostic diagnostic) {
  // One request: the rendered trees go straight onto the end of the input.
  input.extend(syntax::render_compile_error_trees(diagnostic));
  return input;
}

host::TokenStream append_compile_error(std::vector<host::TokenTree> input, syntax::Diagnostic diagnostic) {
  // One request for both.
  for (host::TokenTree& t : syntax::render_compile_error_trees(diagnostic)) input.push_back(std::move(t));
  return host::TokenStream::from_trees(std::move(input));
}

host::TokenStream compile_error_alone(syntax::Diagnostic diagnostic) {
  return syntax::render_compile_error(diagnostic);
}

}  // namespace vornic::lib
