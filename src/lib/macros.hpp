// The two attribute macros, `main` and `test`: functions from (arguments,
// item) to the output.
#pragma once
#include "host/tokens/token_stream.hpp"

namespace vornic::lib {

host::TokenStream expand_main(host::TokenStream arguments, host::TokenStream item);
host::TokenStream expand_test(host::TokenStream arguments, host::TokenStream item);

}  // namespace vornic::lib
