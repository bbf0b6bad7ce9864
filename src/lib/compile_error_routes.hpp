// The two ways an expansion returns a refusal.
#pragma once
#include <vector>

#include "host/token_stream.hpp"
#include "syntax/print/compile_error.hpp"

namespace vornic::lib {

// Route A: `input` unchanged, then the rendered diagnostic at its top level.
host::TokenStream input_and_compile_error(host::TokenStream input, syntax::Diagnostic diagnostic);
// The same for an input taken apart: its trees as received.
host::TokenStream input_and_compile_error(std::vector<host::TokenTree> input, syntax::Diagnostic diagnostic);
// Route B: the rendered diagnostic alone.
host::TokenStream compile_error_only(syntax::Diagnostic diagnostic);

}  // namespace vornic::lib
