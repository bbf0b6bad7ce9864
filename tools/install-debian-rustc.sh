#!/usr/bin/env bash
# Debian's packaged compilers (rustc-web), each release in a folder of its own,
# side by side with any other rustc on the machine.
#
#   tools/install-debian-rustc.sh RELEASE...         # e.g. 1.85 1.96
#   tools/install-debian-rustc.sh --find RELEASE     # only look, never install
#
# For each release it puts rustc-web, libstd-rust-web-dev, libstd-rust-web-X.Y,
# the libllvm that one needs and rust-web-src (the compiler's own sources)
# under $VORNIC_DEBIAN_RUSTC_ROOT/X.Y (default /opt/vornic-debian-rustc) with
# `apt-get download` and `dpkg -x`, and makes its libraries visible to the
# loader through an /etc/ld.so.conf.d entry. Its sysroot is X.Y/usr. A release
# already there is not fetched again.
#
# Installing needs root (apt-get, ldconfig). Prints one line per release:
#   X.Y /path/to/usr/bin/rustc        ready
#   X.Y skipped: REASON               not installed, and why
# With --find the only output is the rustc path, or the reason on stderr.
# Exits 0 when every release is ready, 3 when any was skipped.
set -euo pipefail

root=${VORNIC_DEBIAN_RUSTC_ROOT:-/opt/vornic-debian-rustc}
# This machine's library folder (x86_64-linux-gnu, aarch64-linux-gnu, ...).
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch 2>/dev/null || true)
arch_libdir=usr/lib/${multiarch:-x86_64-linux-gnu}

# The rustc of an installed release, if it runs and is that release.
ready_rustc() {
  local release=$1 dir=$root/$1
  [[ -f $dir/.installed && -x $dir/usr/bin/rustc ]] || return 1
  local info
  info=$("$dir/usr/bin/rustc" -vV 2>/dev/null) || return 1
  [[ $'\n'$info == *$'\nrelease: '$release.* ]] || return 1
  echo "$dir/usr/bin/rustc"
}

# The Debian version of rustc-web for a release, e.g. 1.85.0+dfsg3-1~deb12u3.
package_version() {
  apt-cache madison rustc-web 2>/dev/null |
    awk -v r="$1." '{ v = $3 } index(v, r) == 1 { print v; exit }'
}

install_release() {
  local release=$1 dir=$root/$1 version llvm work deb missing=()
  version=$(package_version "$release")
  # Another apt may hold the lists' lock for a while: try again.
  for attempt in 1 2 3; do
    [[ -z $version ]] || break
    apt-get update -qq >/dev/null 2>&1 || sleep 10
    version=$(package_version "$release")
  done
  [[ -n $version ]] || { echo "no rustc-web $release in the package archive"; return 1; }
  llvm=$(apt-cache show "libstd-rust-web-$release=$version" 2>/dev/null |
    sed -n 's/^Depends:.*\(libllvm[0-9][0-9]*\).*/\1/p' | head -n1)
  [[ -n $llvm ]] || { echo "cannot tell which libllvm libstd-rust-web-$release needs"; return 1; }

  work=$(mktemp -d)
  # apt-get download fetches as the _apt user when it can write the folder.
  chmod 777 "$work"
  if ! (cd "$work" && apt-get download -qq "rustc-web=$version" "libstd-rust-web-dev=$version" \
          "libstd-rust-web-$release=$version" "rust-web-src=$version" "$llvm" >/dev/null 2>&1); then
    rm -rf "$work"
    echo "apt-get download of rustc-web $version failed"
    return 1
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  for deb in "$work"/*.deb; do dpkg -x "$deb" "$dir"; done
  rm -rf "$work"

  # What libllvm needs is ordinary shared libraries of the system.
  for dep in $(apt-cache depends --no-recommends --no-suggests "$llvm" 2>/dev/null |
                 awk '$1 == "Depends:" && $2 !~ /^</ { print $2 }'); do
    if [[ $(dpkg-query -W -f='${Status}' "$dep" 2>/dev/null || true) != "install ok installed" ]]; then
      missing+=("$dep")
    fi
  done
  if ((${#missing[@]} > 0)); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      -o DPkg::Lock::Timeout=300 "${missing[@]}" >/dev/null
  fi

  echo "$dir/$arch_libdir" >"/etc/ld.so.conf.d/vornic-debian-rustc$(tr / _ <<<"$dir").conf"
  ldconfig
  echo "rustc-web $version ($llvm)" >"$dir/.installed"
  ready_rustc "$release" >/dev/null || { echo "the extracted rustc $release does not run"; return 1; }
}

if [[ ${1:-} == --find ]]; then
  [[ $# -eq 2 ]] || { echo "usage: $0 --find RELEASE" >&2; exit 2; }
  if ready_rustc "$2"; then exit 0; fi
  echo "Debian's rustc $2 is not installed under $root (tools/install-debian-rustc.sh $2, as root)" >&2
  exit 3
fi
[[ $# -ge 1 ]] || { echo "usage: $0 RELEASE... | --find RELEASE" >&2; exit 2; }

status=0
for release in "$@"; do
  if [[ ! $release =~ ^[0-9]+\.[0-9]+$ ]]; then
    echo "$release skipped: not a release of the form X.Y"
    status=3
    continue
  fi
  if path=$(ready_rustc "$release"); then
    echo "$release $path"
    continue
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "$release skipped: not installed, and installing needs root"
    status=3
    continue
  fi
  if ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
    echo "$release skipped: no apt-get and dpkg here"
    status=3
    continue
  fi
  if reason=$(install_release "$release" 2>&1) && path=$(ready_rustc "$release"); then
    echo "$release $path"
  else
    echo "$release skipped: ${reason:-install failed}"
    status=3
  fi
done
exit "$status"
