#!/usr/bin/env bash
# What the platform tests need beside the usual build (tools/setup-deps.sh):
# qemu-user-static, the cross compilers for aarch64, i686 and s390x Linux,
# mingw-w64 and wine64 for Windows, the i386 C library for running i686
# programs on this machine, lld-16 (its ld64.lld links the macOS dylibs), and Debian's
# rustc of each foreign architecture, unpacked by
# tools/install-foreign-rustc.sh. Installs only when run as root and only what
# is missing; without them the platform tests are reported skipped.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

packages=(qemu-user-static g++-aarch64-linux-gnu g++-i686-linux-gnu g++-s390x-linux-gnu
          g++-mingw-w64-x86-64-posix wine64 libc6-i386 lld-16)

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup-platforms: no dpkg here; the platform tests are skipped" >&2
  exit 0
fi
missing=()
for pkg in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true) == "install ok installed" ]] || missing+=("$pkg")
done
if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup-platforms: missing (run as root to install): ${missing[*]}; the platform tests that need them are skipped" >&2
  else
    echo "setup-platforms: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    lock=(-o DPkg::Lock::Timeout=900)
    { apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" ||
      { apt-get "${lock[@]}" update -qq && apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"; }; } \
      >/dev/null || echo "setup-platforms: could not install ${missing[*]}; the platform tests that need them are skipped" >&2
  fi
fi

# The foreign compilers, each the newest release Debian has for it that the
# plug-in speaks.
./tools/install-foreign-rustc.sh arm64=1.96 i386=1.96 s390x=1.85 || true
