// The bridge the in-process test host speaks: rustc 1.95's. The unit tests,
// the fidelity run and the benchmarks compile host/tokens/request.cpp against it,
// whichever rustc the plug-in is built for; each release's own table is
// exercised by the end-to-end suites through that release's compiler.
#pragma once
#include "host/bridge_tables/rustc_1_95.hpp"
