// The two attribute macros: functions from (arguments, item) to the output.
#pragma once
#include "host/token_stream.hpp"

namespace vornic::lib {

host::TokenStream main(host::TokenStream arguments, host::TokenStream item);
host::TokenStream test(host::TokenStream arguments, host::TokenStream item);

}  // namespace vornic::lib
