// The work of both expand fuzz targets: an input (fuzz_input.hpp) through the
// run entries of `main` and `test`, every call checked (call_checks.hpp); a
// fault found aborts with what was wrong, the call's streams and its output.
//
// VORNIC_FUZZ_FAULT=leak|release-twice|lose-token|panic|swallow-failure puts
// a fault of that kind around the macros, to show that the checks catch it.
// VORNIC_FUZZ_SHOW=1 prints every call (for a look at a crashing input).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vornic::fuzz {

// Reads the two variables above; an unknown fault ends the process.
void read_fuzz_environment();

// One input through both entries; with `failing_host`, each entry runs it
// twice: once as is, to learn the requests the call makes, then with the
// host failing one of them (the one a fail-request edit names, else one
// picked by the input's size). That call must end in a failure reply with
// the host's text and leave no stream behind; only a `system` string the
// host fails to read may end in "Expected path" instead. Gives -1 for an
// input whose texts do not lex (kept out of the corpus), else 0.
int expand_input(const std::uint8_t* data, std::size_t size, bool failing_host);

}  // namespace vornic::fuzz
