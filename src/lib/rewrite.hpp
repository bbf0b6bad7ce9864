// The rewrite both attributes share: an `async fn` becomes a plain function
// whose body builds the runtime system and blocks on the body as written.
#pragma once
#include "host/tokens/token_stream.hpp"

namespace vornic::lib {

enum class Flavor {
  Main,  // `async move { body }`
  Test,  // `async { body }`, and the standard test attribute unless one is there
};

host::TokenStream rewrite_async_fn(host::TokenStream arguments, host::TokenStream item, Flavor flavor);

}  // namespace vornic::lib
