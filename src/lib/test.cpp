/*
 * Moves both streams into the shared rewrite, with the Test flavor fixed.
 */
#include "src/lib/macros.hpp"
#include "src/lib/rewrite.hpp"

namespace vornic::lib {

host::TokenStream test(host::TokenStream arguments, host::TokenStream item) {
  return rewrite_async_fn(std::move(arguments), std::move(item), Flavor::Test);
}

}  // namespace vornic::lib
