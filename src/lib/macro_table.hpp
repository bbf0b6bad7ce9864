// The table the compiler reads out of the library: two attribute macros,
// `main` then `test`, and the handle counters the compiler uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/bridge.hpp"

namespace vornic::lib {

using RunEntry = host::Buffer (*)(host::BridgeConfig);

// One entry, laid out as the compiler's macro descriptor.
struct ProcMacroEntry {
  std::uint64_t kind;  // 1: attribute macro
  const char* name;
  std::size_t name_len;
  const void* counters;
  RunEntry run;
  std::uint64_t unused[2];
};
static_assert(sizeof(ProcMacroEntry) == 56);

constexpr std::uint64_t kAttributeMacro = 1;
constexpr std::size_t kMacroCount = 2;

}  // namespace vornic::lib

#define VORNIC_HIDDEN __attribute__((visibility("hidden")))

extern "C" {
// Defined here, pointed to by the exported header that the build generates
// next to the metadata.
VORNIC_HIDDEN extern const vornic::lib::ProcMacroEntry vornic_macro_table[vornic::lib::kMacroCount];
VORNIC_HIDDEN vornic::host::Buffer vornic_run_main(vornic::host::BridgeConfig config) noexcept;
VORNIC_HIDDEN vornic::host::Buffer vornic_run_test(vornic::host::BridgeConfig config) noexcept;
}
