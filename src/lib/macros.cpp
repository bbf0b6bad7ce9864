/*
 * Both expansions move their streams into rewrite_async_fn and differ only in the flavor they
 * pass, which selects the variations inside that shared rewrite.
 */
#include "src/lib/macros.hpp"

#include "base/move.hpp"
#include "src/lib/rewrite.hpp"

namespace vornic::lib {

host::TokenStream expand_main(host::TokenStream arguments, host::TokenStream item) {
  return rewrite_async_fn(vornic::move(arguments), vornic::move(item), Flavor::Main);
}

host::TokenStream expand_test(host::TokenStream arguments, host::TokenStream item) {
  return rewrite_async_fn(vornic::move(arguments), vornic::move(item), Flavor::Test);
}

}  // namespace vornic::lib
