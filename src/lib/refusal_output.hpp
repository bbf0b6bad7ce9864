// What an expansion returns when it refuses: the rendered diagnostic after
// the input as it came, or alone.
#pragma once
#include "host/tokens/token_stream.hpp"
#include "syntax/diagnostic.hpp"
#include "syntax/parse/token_buffer.hpp"

namespace vornic::lib {

// `input` unchanged, then the rendered diagnostic at its top level.
host::TokenStream append_compile_error(host::TokenStream input, syntax::Diagnostic diagnostic);
// The same for an input taken apart: its trees as received.
host::TokenStream append_compile_error(syntax::TokenBuffer& input, syntax::Diagnostic diagnostic);
// The rendered diagnostic alone.
host::TokenStream compile_error_alone(syntax::Diagnostic diagnostic);

}  // namespace vornic::lib
