#include "src/lib/macro_table.hpp"

#include "host/run_client.hpp"
#include "src/lib/macros.hpp"

extern "C" {

vornic::host::Buffer vornic_run_main(
    vornic::host::BridgeConfig config) noexcept {
  return vornic::host::run_client(config, &vornic::lib::main);
}

vornic::host::Buffer vornic_run_test(
    vornic::host::BridgeConfig config) noexcept {
  return vornic::host::run_client(config, &vornic::lib::test);
}

constinit const vornic::lib::ProcMacroEntry
    vornic_macro_table[vornic::lib::kMacroCount] = {
        {vornic::lib::kAttributeMacro, "main", 4, &COUNTERS, &vornic_run_main, {0, 0}},
        {vornic::lib::kAttributeMacro, "test", 4, &COUNTERS, &vornic_run_test, {0, 0}},
};

// The table header the compiler reads: the entries and their count. The
// linker exports it under the compiler's name for this crate
// (`--defsym=__rustc_proc_macro_decls_<id>__=vornic_proc_macro_decls`); with
// hidden visibility ld.bfd would make that alias local.
struct ProcMacroDecls {
  const vornic::lib::ProcMacroEntry* entries;
  std::size_t count;
};
__attribute__((visibility("default"))) extern constinit const ProcMacroDecls vornic_proc_macro_decls = {
    vornic_macro_table, vornic::lib::kMacroCount};

}  // extern "C"
