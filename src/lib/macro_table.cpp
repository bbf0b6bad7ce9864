#include "src/lib/macro_table.hpp"

#include "host/run_client.hpp"
#include "src/lib/macros.hpp"

extern "C" {

vornic::host::Buffer vornic_run_main(
    vornic::host::BridgeConfig config) noexcept {
  return vornic::host::run_client(config, &vornic::lib::expand_main);
}

vornic::host::Buffer vornic_run_test(
    vornic::host::BridgeConfig config) noexcept {
  return vornic::host::run_client(config, &vornic::lib::expand_test);
}

constinit const vornic::lib::ProcMacroEntry
    vornic_macro_table[vornic::lib::kMacroCount] = {
        {vornic::lib::kAttributeMacro, "main", 4, &COUNTERS, &vornic_run_main, {0, 0}},
        {vornic::lib::kAttributeMacro, "test", 4, &COUNTERS, &vornic_run_test, {0, 0}},
};

}  // extern "C"
