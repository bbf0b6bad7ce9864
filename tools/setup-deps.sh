#!/usr/bin/env bash
# Installs the prerequisites that are missing, with apt-get: those of the
# example, or those of the tests as well.
#
#   tools/setup-deps.sh example   cmake g++ binutils: what ./example.sh needs to
#                                 build the plug-in and compile the example
#   tools/setup-deps.sh test      the example's, and python3 libgtest-dev
#                                 libgmock-dev libbenchmark-dev; optional: clang-14
#                                 libclang-rt-14-dev (clang with its sanitizer and
#                                 libFuzzer runtimes, for the sanitized tests and the
#                                 fuzz targets), clang-format-14 (for the format
#                                 check), rust-web-analyzer (Debian's
#                                 rust-analyzer, for the IDE test), mold and lld (other
#                                 linkers) and sccache (a compiler cache), for the
#                                 package tests; the tests that need the optional ones
#                                 are skipped without them
#
# Installs only when run as root; otherwise lists what is missing and goes on
# (the build then fails with its own message if something is really needed).
# Not installed here: rustc 1.85 or later (the compiler that loads the plug-in);
# it must already be on PATH, or be named by VORNIC_RUSTC / RUSTC.
set -euo pipefail

example=(cmake g++ binutils)
case ${1:-} in
  example)
    packages=("${example[@]}")
    optional=()
    ;;
  test)
    packages=("${example[@]}" python3 libgtest-dev libgmock-dev libbenchmark-dev)
    optional=(clang-14 libclang-rt-14-dev clang-format-14 rust-web-analyzer mold lld sccache)
    ;;
  *)
    echo "usage: $0 example|test" >&2
    exit 2
    ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup-deps: no dpkg here; make sure these are installed: ${packages[*]}" >&2
  exit 0
fi

# Others may hold the dpkg lock for a while.
apt_get=(apt-get -o DPkg::Lock::Timeout=900)
export DEBIAN_FRONTEND=noninteractive

# The given packages that are not installed, one a line.
not_installed() {
  local pkg status
  for pkg in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || echo "$pkg"
  done
}

mapfile -t missing < <(not_installed "${packages[@]}")
if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "setup-deps: installing ${missing[*]}"
    "${apt_get[@]}" update -qq
    "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "setup-deps: missing (run as root to install): ${missing[*]}" >&2
  fi
fi

mapfile -t missing_optional < <(not_installed "${optional[@]}")
if ((${#missing_optional[@]} > 0)); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "setup-deps: installing ${missing_optional[*]}"
    { "${apt_get[@]}" install -y -qq --no-install-recommends "${missing_optional[@]}" ||
      { "${apt_get[@]}" update -qq &&
        "${apt_get[@]}" install -y -qq --no-install-recommends "${missing_optional[@]}"; }; } ||
      echo "setup-deps: could not install ${missing_optional[*]}; the tests that need them are skipped" >&2
  else
    echo "setup-deps: missing (optional; run as root to install): ${missing_optional[*]};" \
      "the tests that need them are skipped" >&2
  fi
fi

rustc_cmd=${VORNIC_RUSTC:-${RUSTC:-rustc}}
if ! command -v "$rustc_cmd" >/dev/null 2>&1; then
  echo "setup-deps: warning: '$rustc_cmd' not found; install rustc 1.85 or later or set VORNIC_RUSTC" >&2
fi
