#!/usr/bin/env bash
# Installs the build and test prerequisites that are missing, with apt-get.
# Installs only when run as root; otherwise lists what is missing and goes on
# (the build then fails with its own message if something is really needed).
#
# Packages: cmake g++ libgtest-dev libgmock-dev libbenchmark-dev python3 binutils
# Not installed here: rustc 1.85 or later (the compiler that loads the plug-in);
# it must already be on PATH, or be named by VORNIC_RUSTC / RUSTC.
set -euo pipefail

packages=(cmake g++ libgtest-dev libgmock-dev libbenchmark-dev python3 binutils)

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup-deps: no dpkg here; make sure these are installed: ${packages[*]}" >&2
  exit 0
fi

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "setup-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "setup-deps: missing (run as root to install): ${missing[*]}" >&2
  fi
fi

rustc_cmd=${VORNIC_RUSTC:-${RUSTC:-rustc}}
if ! command -v "$rustc_cmd" >/dev/null 2>&1; then
  echo "setup-deps: warning: '$rustc_cmd' not found; install rustc 1.85 or later or set VORNIC_RUSTC" >&2
fi
