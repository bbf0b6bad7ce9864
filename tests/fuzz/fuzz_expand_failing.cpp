// libFuzzer target: `main` and `test` on arbitrary (arguments, item) streams,
// with the host failing one request of each call; the call must fail with
// the host's text.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/expand_driver.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vornic::fuzz::read_fuzz_environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return vornic::fuzz::expand_input(data, size, true);
}
