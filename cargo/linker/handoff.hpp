// The linker the link is handed to: the one that would have run had this
// program not stood in, and never this program itself.
#pragma once
#include "cargo/linker/link_plan.hpp"

namespace vornic::linker {

// The linker the user's flags chose (clang's `--ld-path`, the driver's
// `-fuse-ld`) unless it is gold, else rustc's own ld.lld when rustc asked the
// driver for it (its `gcc-ld` folder is on COMPILER_PATH), else ld.bfd or ld
// on PATH. `plan` may be null. Fails the link when there is none.
const char* handoff_linker(const LinkPlan* plan);

// Runs `linker` with `args` in this process's place.
[[noreturn]] void run_linker(const char* linker, const List& args);

}  // namespace vornic::linker
