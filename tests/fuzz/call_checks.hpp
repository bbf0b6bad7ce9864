// What a fuzzed call must leave behind, and the shapes its output may take.
// Each check adds a line to `problems` for every fault it finds.
#pragma once
#include <string>
#include <vector>

#include "tests/host/test_host.hpp"

namespace vornic::fuzz {

using Problems = std::vector<std::string>;

enum class Flavor { Main, Test };

// The host's books after a call whose inputs were the only streams alive
// before it: no protocol error (a stream used after its release is one), no
// stream alive but the output, every buffer dropped once, every request made
// in the call's one buffer, and the bridge state put back.
void check_books(const testhost::TestHost& host, const testhost::Reply& reply, Problems& problems);

// The output of a successful call: either the rewritten function, token for
// token what the input holds (less `async`, with the body's inner
// attributes in front and lifetimes first among the generic parameters)
// inside the blocking body, or one `::core::compile_error!{"..."}` placed at
// input spans, alone or after the item or the arguments as received.
void check_output(const testhost::TestHost& host, const testhost::Trees& arguments, const testhost::Trees& item,
                  const testhost::Trees& output, Flavor flavor, Problems& problems);

// The trees as source text, invisible groups shown as `⟦ ⟧`, for reports.
std::string shown(const testhost::TestHost& host, const testhost::Trees& trees);

}  // namespace vornic::fuzz
