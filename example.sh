#!/usr/bin/env bash
# Builds the plug-in into build/ and compiles and runs examples/hello with
# plain rustc, through the example runtime examples/vornic_rt.
#
#   ./example.sh                          # rustc on PATH (or $RUSTC)
#   VORNIC_RUSTC=/path/to/rustc ./example.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

./tools/setup-deps.sh example

build=build
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '+ %s\n' "$*" >&2; "$@"; }

# Configure once with only what the example needs; a build/ that is already
# configured keeps its own options.
configure=(cmake -S . -B "$build")
if [[ ! -f $build/CMakeCache.txt ]]; then
  configure+=(-DVORNIC_BUILD_TESTS=OFF -DVORNIC_BUILD_BENCH=OFF)
fi
if [[ -n ${VORNIC_RUSTC:-} ]]; then
  configure+=("-DVORNIC_RUSTC=$VORNIC_RUSTC")
fi
step "${configure[@]}" >/dev/null
step cmake --build "$build" --target vornic_macros -j "$jobs"

# The plug-in only loads in the rustc it was built for.
rustc=$(sed -n 's/^VORNIC_RUSTC:[A-Z]*=//p' "$build/CMakeCache.txt")
plugin=$build/libvornic_macros.so
out=$build/examples
mkdir -p "$out"

step "$rustc" --edition 2021 --crate-type lib --crate-name vornic_rt \
  --extern "vornic_macros=$plugin" \
  examples/vornic_rt/src/lib.rs -o "$out/libvornic_rt.rlib"
step "$rustc" --edition 2021 --crate-name hello \
  --extern "vornic_rt=$out/libvornic_rt.rlib" --extern "vornic_macros=$plugin" \
  -L "dependency=$build" -L "dependency=$out" \
  examples/hello/main.rs -o "$out/hello"
step "$out/hello"
