#!/usr/bin/env bash
# Debian's rustc for another architecture, unpacked into a folder of its own
# and run through qemu-user (or, for i386, through its own loader), without
# touching the machine's own packages.
#
#   tools/install-foreign-rustc.sh ARCH=RELEASE...   # e.g. arm64=1.96 i386=1.96 s390x=1.85
#   tools/install-foreign-rustc.sh --find ARCH       # only look: prints ARCH's rustc wrapper
#
# For each architecture it fetches rustc-web, libstd-rust-web-dev and
# libstd-rust-web-X.Y of that architecture, with every library they need, by
# `apt-get download`, and unpacks them with `dpkg -x` under
# $VORNIC_FOREIGN_RUSTC_ROOT/ARCH (default /opt/vornic-foreign-rustc). It never
# `apt-get install`s a foreign package: that would fight the host's own. It
# writes two programs beside the unpacked tree:
#
#   ARCH/bin/rustc   that rustc, with the cross gcc of the architecture as its linker
#   ARCH/bin/run     runs a program built by it (`run PROGRAM ARGS...`)
#
# The cross compilers and qemu-user-static come from tools/setup-platforms.sh.
# Installing needs root (dpkg --add-architecture, apt-get update). Prints one
# line per architecture:
#   ARCH RELEASE /path/to/ARCH/bin/rustc    ready
#   ARCH skipped: REASON                    not installed, and why
# Exits 0 when every architecture is ready, 3 when any was skipped.
set -euo pipefail

root=${VORNIC_FOREIGN_RUSTC_ROOT:-/opt/vornic-foreign-rustc}
apt_lock=(-o DPkg::Lock::Timeout=900)

# GNU triple of a Debian architecture, and how its programs are started.
triple_of() {
  case $1 in
    arm64) echo aarch64-linux-gnu ;;
    i386) echo i686-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    *) return 1 ;;
  esac
}
multiarch_of() {
  case $1 in
    i386) echo i386-linux-gnu ;;
    *) triple_of "$1" ;;
  esac
}
qemu_of() {
  case $1 in
    arm64) echo qemu-aarch64-static ;;
    i386) echo qemu-i386-static ;;
    s390x) echo qemu-s390x-static ;;
  esac
}

# The wrapper of an installed architecture, if it runs and says it is that rustc.
ready_rustc() {
  local arch=$1 dir=$root/$1
  [[ -f $dir/.installed && -x $dir/bin/rustc ]] || return 1
  local info
  info=$("$dir/bin/rustc" -vV 2>/dev/null) || return 1
  local triple
  triple=$(triple_of "$arch")
  [[ $info == *"host: ${triple%-linux-gnu}-unknown-linux-gnu"* ]] || return 1
  echo "$dir/bin/rustc"
}

# The Debian version of rustc-web:ARCH for a release, e.g. 1.96.0+dfsg1-1~deb12u2.
package_version() {
  apt-cache madison "rustc-web:$1" 2>/dev/null |
    awk -v r="$2." '{ v = $3 } index(v, r) == 1 { print v; exit }'
}

write_wrappers() {
  local arch=$1 dir=$root/$1 triple multiarch qemu
  triple=$(triple_of "$arch")
  multiarch=$(multiarch_of "$arch")
  qemu=$(qemu_of "$arch")
  local libs="$dir/usr/lib/$multiarch:$dir/lib/$multiarch"
  mkdir -p "$dir/bin"
  if [[ $arch == i386 ]]; then
    # i386 runs on this machine as it is: rustc through its own loader, the
    # programs it builds through the system's (libc6-i386).
    cat >"$dir/bin/rustc" <<EOF
#!/bin/sh
exec "$dir/lib/ld-linux.so.2" --library-path "$libs" "$dir/usr/bin/rustc" -C linker=$triple-gcc "\$@"
EOF
    cat >"$dir/bin/run" <<'EOF'
#!/bin/sh
exec "$@"
EOF
  else
    # qemu-user runs the guest; the linker rustc starts is a program of this
    # machine, which the kernel runs as usual.
    cat >"$dir/bin/rustc" <<EOF
#!/bin/sh
LD_LIBRARY_PATH="$libs" exec $qemu -L "$dir" "$dir/usr/bin/rustc" -C linker=$triple-gcc "\$@"
EOF
    cat >"$dir/bin/run" <<EOF
#!/bin/sh
exec $qemu -L "$dir" "\$@"
EOF
  fi
  chmod 755 "$dir/bin/rustc" "$dir/bin/run"
}

install_arch() {
  local arch=$1 release=$2 dir=$root/$1 version work deps
  triple_of "$arch" >/dev/null || { echo "no support for architecture $arch"; return 1; }
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
  fi
  version=$(package_version "$arch" "$release")
  for attempt in 1 2 3; do
    [[ -z $version ]] || break
    apt-get "${apt_lock[@]}" update -qq >/dev/null 2>&1 || sleep 10
    version=$(package_version "$arch" "$release")
  done
  [[ -n $version ]] || { echo "no rustc-web $release for $arch in the package archive"; return 1; }

  # The libraries rustc needs to run, of that architecture (all but the
  # compiler driver and binutils, which the cross gcc of this machine serves).
  deps=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances "libstd-rust-web-$release:$arch=$version" 2>/dev/null |
         awk -v a=":$arch" '/^[^ <]/ && index($1, a) { print $1 }' | sort -u |
         grep -v "^libstd-rust-web-$release:")
  [[ -n $deps ]] || { echo "cannot tell what libstd-rust-web-$release:$arch needs"; return 1; }

  work=$(mktemp -d)
  chmod 777 "$work"  # apt-get download fetches as the _apt user
  # shellcheck disable=SC2086
  if ! (cd "$work" && apt-get download -qq "rustc-web:$arch=$version" "libstd-rust-web-dev:$arch=$version" \
          "libstd-rust-web-$release:$arch=$version" $deps >/dev/null 2>&1); then
    rm -rf "$work"
    echo "apt-get download of rustc-web:$arch $version failed"
    return 1
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  for deb in "$work"/*.deb; do dpkg -x "$deb" "$dir"; done
  rm -rf "$work"
  write_wrappers "$arch"
  echo "rustc-web:$arch $version" >"$dir/.installed"
  ready_rustc "$arch" >/dev/null || { echo "the unpacked rustc of $arch does not run"; return 1; }
}

if [[ ${1:-} == --find ]]; then
  [[ $# -eq 2 ]] || { echo "usage: $0 --find ARCH" >&2; exit 2; }
  if ready_rustc "$2"; then exit 0; fi
  echo "Debian's rustc for $2 is not unpacked under $root (tools/setup-platforms.sh, as root)" >&2
  exit 3
fi
[[ $# -ge 1 ]] || { echo "usage: $0 ARCH=RELEASE... | --find ARCH" >&2; exit 2; }

status=0
for pair in "$@"; do
  arch=${pair%%=*} release=${pair#*=}
  if [[ ! $release =~ ^[0-9]+\.[0-9]+$ || $arch == "$pair" ]]; then
    echo "$pair skipped: not of the form ARCH=X.Y"
    status=3
    continue
  fi
  if [[ -f $root/$arch/.installed && $(cat "$root/$arch/.installed") == *" $release."* ]] &&
     path=$(ready_rustc "$arch"); then
    echo "$arch $release $path"
    continue
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "$arch skipped: not unpacked, and unpacking needs root"
    status=3
  elif ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
    echo "$arch skipped: no apt-get and dpkg here"
    status=3
  elif reason=$(install_arch "$arch" "$release" 2>&1) && path=$(ready_rustc "$arch"); then
    echo "$arch $release $path"
  else
    echo "$arch skipped: ${reason:-unpacking failed}"
    status=3
  fi
done
exit "$status"
