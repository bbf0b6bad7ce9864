// The least an attribute macro can do: hand the item back and drop the
// arguments. Linked with the real macro table and metadata, it is the floor
// that bench/expansion_cost.py measures the plug-in against: the same load,
// one call, one request.
#include "src/lib/macros.hpp"

namespace vornic::lib {

host::TokenStream expand_main(host::TokenStream, host::TokenStream item) { return item; }
host::TokenStream expand_test(host::TokenStream, host::TokenStream item) { return item; }

}  // namespace vornic::lib
