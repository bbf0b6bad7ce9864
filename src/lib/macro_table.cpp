/*
 * Exports the library's C entry points and the constant table that lists them. Each entry point
 * hands run_client the expansion it stands for.
 */
#include "src/lib/macro_table.hpp"

#include "host/run_client.hpp"
#include "src/lib/macros.hpp"

extern "C" {

vornic::host::Buffer vornic_run_main(vornic::host::BridgeConfig config) noexcept {
  return vornic::host::run_client(config, &vornic::lib::expand_main);
}

vornic::host::Buffer vornic_run_test(vornic::host::BridgeConfig config) noexcept {
  return vornic::host::run_client(config, &vornic::lib::expand_test);
}

// The lengths count the name's bytes without the terminating NUL. The array size and the header's
// count both come from kMacroCount.
constinit const vornic::lib::ProcMacroEntry vornic_macro_table[vornic::lib::kMacroCount] = {
    {vornic::lib::kAttributeMacro, "main", 4, &COUNTERS, &vornic_run_main, {nullptr, nullptr}},
    {vornic::lib::kAttributeMacro, "test", 4, &COUNTERS, &vornic_run_test, {nullptr, nullptr}},
};

constinit const vornic::lib::ProcMacroDecls vornic_proc_macro_decls = {vornic_macro_table, vornic::lib::kMacroCount};

}  // extern "C"
