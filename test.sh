#!/usr/bin/env bash
# Builds everything in a fresh build directory and runs all the tests.
#
#   ./test.sh                               # build-test/, rustc on PATH (or $RUSTC)
#   VORNIC_BUILD_DIR=/tmp/b ./test.sh       # another build directory
#   VORNIC_RUSTC=/path/to/rustc ./test.sh   # build and test for another rustc
#   VORNIC_KEEP_BUILD=1 ./test.sh           # reuse the build directory (incremental)
#
# Exits with ctest's status.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# What the example needs, and what the tests need besides.
./tools/setup-deps.sh test
# Debian's packaged rustc 1.85 and 1.96 for the toolchain matrix, side by side
# (as root; kept between runs). Without them those runs are reported skipped.
./tools/install-debian-rustc.sh 1.85 1.96 || true
# The cross compilers, qemu-user, mingw-w64, wine64 and the foreign rustc for
# the platform tests. Without them those platforms are reported skipped.
./tools/setup-platforms.sh || true

build=${VORNIC_BUILD_DIR:-build-test}
jobs=$(nproc 2>/dev/null || echo 2)

# A fresh build unless asked to reuse one; never wipe a directory that is not
# a CMake build tree.
if [[ -e $build && ${VORNIC_KEEP_BUILD:-0} != 1 ]]; then
  if [[ ! -f $build/CMakeCache.txt && -n $(ls -A "$build") ]]; then
    echo "test.sh: $build exists and is not a CMake build directory; not removing it" >&2
    exit 2
  fi
  rm -rf "$build"
fi
configure=(cmake -S . -B "$build" -DVORNIC_BUILD_TESTS=ON -DVORNIC_BUILD_BENCH=ON)
if [[ -n ${VORNIC_RUSTC:-} ]]; then
  configure+=("-DVORNIC_RUSTC=$VORNIC_RUSTC")
fi
"${configure[@]}"
cmake --build "$build" -j "$jobs"

cd "$build"
set +e
ctest --output-on-failure -j "$jobs"
status=$?
cat toolchains.txt 2>/dev/null || true
python3 "$OLDPWD/tests/platforms/platform_test.py" summary platforms 2>/dev/null || true
exit "$status"
