// The table the compiler reads out of the library: two attribute macros,
// `main` then `test`, and the handle counters the compiler uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/call/bridge.hpp"

namespace vornic::lib {

using RunEntry = host::Buffer (*)(host::BridgeConfig);

// One entry, laid out as the compiler's macro descriptor: a C-like enum, so
// a C `int` tag, then the fields of the largest kind (a derive macro's six
// words) at pointer alignment. An attribute macro leaves the last two unused.
struct ProcMacroEntry {
  int kind;  // 1: attribute macro
  const char* name;
  std::size_t name_len;
  const void* counters;
  RunEntry run;
  const void* unused[2];
};
static_assert(sizeof(ProcMacroEntry) == 7 * sizeof(void*));
static_assert(offsetof(ProcMacroEntry, name) == sizeof(void*));

// The header the compiler finds by name: the entries as a slice.
struct ProcMacroDecls {
  const ProcMacroEntry* entries;
  std::size_t count;
};
static_assert(sizeof(ProcMacroDecls) == 2 * sizeof(void*));

constexpr int kAttributeMacro = 1;
constexpr std::size_t kMacroCount = 2;

}  // namespace vornic::lib

extern "C" {
VORNIC_HIDDEN extern const vornic::lib::ProcMacroEntry vornic_macro_table[vornic::lib::kMacroCount];
// The header, exported under the compiler's name for it by a linker alias
// (`--defsym=__rustc_proc_macro_decls_<id>__=vornic_proc_macro_decls`, or
// the export file on Windows). Default visibility: GNU ld makes an alias of
// a hidden symbol local, and the version script keeps this name itself
// from being exported.
VORNIC_VISIBLE extern const vornic::lib::ProcMacroDecls vornic_proc_macro_decls;
VORNIC_HIDDEN vornic::host::Buffer vornic_run_main(vornic::host::BridgeConfig config) noexcept;
VORNIC_HIDDEN vornic::host::Buffer vornic_run_test(vornic::host::BridgeConfig config) noexcept;
}
