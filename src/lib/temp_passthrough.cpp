/*
 * Both functions ignore their arguments and return the item unchanged.
 */
#include "src/lib/macros.hpp"
namespace vornic::lib {
host::TokenStream main(host::TokenStream, host::TokenStream item) { return item; }
host::TokenStream test(host::TokenStream, host::TokenStream item) { return item; }
}
