// What an expansion returns when it refuses: the rendered diagnostic after
// the input as it came, or alone.
#pragma once
#include <vector>

#include "host/token_stream.hpp"
#include "host/token_tree.hpp"
#include "syntax/diagnostic.hpp"

namespace vornic::lib {

// `input` unchanged, then the rendered diagnostic at its top level.
host::TokenStream append_compile_error(host::TokenStream input, syntax::Diagnostic diagnostic);
// The same for an input taken apart: its trees as received.
host::TokenStream append_compile_error(std::vector<host::TokenTree> input, syntax::Diagnostic diagnostic);
// The rendered diagnostic alone.
host::TokenStream compile_error_alone(syntax::Diagnostic diagnostic);

}  // namespace vornic::lib
