#!/usr/bin/env bash
# Configuring for a rustc whose bridge the plug-in cannot speak must fail,
# saying why: a release older than 1.85 (Debian's default rustc is 1.63), a
# release with neither a checked-in table nor its own bridge source, one whose
# bridge source the generator does not understand (also a nightly's, which
# counts over the checked-in table). A rustc of another host is no reason to
# refuse: it gets its release's table, as any other.
#
#   refuses_other_rustc.sh SOURCE_DIR BRIDGE_GEN
set -euo pipefail
source_dir=$1
bridge_gen=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# fake_rustc NAME RELEASE HOST: a rustc that only describes itself; its
# sysroot is $work/NAME-sysroot.
fake_rustc() {
  mkdir -p "$work/$1-sysroot"
  cat >"$work/$1" <<FAKE
#!/bin/sh
case "\$*" in
  "--print sysroot") echo "$work/$1-sysroot" ;;
  *) printf 'rustc $2 (051478957 2024-07-21)\nbinary: rustc\nhost: $3\nrelease: $2\n' ;;
esac
FAKE
  chmod +x "$work/$1"
}

# refused NAME TEXT: configuring for $work/NAME fails and says TEXT.
refused() {
  if cmake -S "$source_dir" -B "$work/build-$1" -DVORNIC_RUSTC="$work/$1" -DVORNIC_BRIDGE_GEN="$bridge_gen" \
       -DVORNIC_BUILD_TESTS=OFF -DVORNIC_BUILD_BENCH=OFF >"$work/log-$1" 2>&1; then
    echo "FAIL $1: configuring succeeded"
    failures=$((failures + 1))
    return
  fi
  # CMake wraps long messages: compare with the lines joined.
  if tr -s ' \n' ' ' <"$work/log-$1" | grep -qF -- "$2"; then
    echo "ok: $1 refused: $2"
  else
    echo "FAIL $1: the configure output does not say: $2"
    cat "$work/log-$1"
    failures=$((failures + 1))
  fi
}

known=$(cd "$source_dir/host/bridge_tables" && ls rustc_*.hpp | sed 's/rustc_\([0-9]*\)_\([0-9]*\)\.hpp/\1 \2/' |
  sort -n -k1,1 -k2,2 | awk '{ s = s (NR > 1 ? ", " : "") $1 "." $2 } END { printf "%s", s }')

fake_rustc old 1.63.0 x86_64-unknown-linux-gnu
refused old "is rustc 1.63.0; this plug-in speaks the proc-macro bridge of rustc 1.85 and later only (tables for $known)"

fake_rustc older 1.80.0 x86_64-unknown-linux-gnu
refused older "is rustc 1.80.0; this plug-in speaks the proc-macro bridge of rustc 1.85 and later only"

fake_rustc unknown 1.90.0 x86_64-unknown-linux-gnu
refused unknown "is rustc 1.90.0, and this plug-in has no table of that release's proc-macro bridge (it has tables for $known). Installing the rust-src component (\`rustup component add rust-src\`) lets the build read the bridge of rustc 1.90 from the toolchain itself"

fake_rustc garbled 1.91.0 x86_64-unknown-linux-gnu
bridge="$work/garbled-sysroot/lib/rustlib/src/rust/library/proc_macro/src/bridge"
mkdir -p "$bridge"
echo "// a bridge unlike any the generator knows" >"$bridge/mod.rs"
refused garbled "cannot read the proc-macro bridge of rustc 1.91.0 from $work/garbled-sysroot/lib/rustlib/src/rust/library/proc_macro"

# A nightly's bridge can change from day to day: with rust-src, its own
# source counts, not the checked-in table of its release.
fake_rustc nightly 1.97.0-nightly x86_64-unknown-linux-gnu
bridge="$work/nightly-sysroot/lib/rustlib/src/rust/library/proc_macro/src/bridge"
mkdir -p "$bridge"
echo "// a bridge unlike any the generator knows" >"$bridge/mod.rs"
refused nightly "cannot read the proc-macro bridge of rustc 1.97.0-nightly from $work/nightly-sysroot/lib/rustlib/src/rust/library/proc_macro"

for host in aarch64-unknown-linux-gnu i686-unknown-linux-gnu s390x-unknown-linux-gnu x86_64-pc-windows-gnu; do
  fake_rustc "$host" 1.95.0 "$host"
  if "$bridge_gen" select --rustc "$work/$host" --tables "$source_dir/host/bridge_tables" --out "$work/$host.hpp" \
       >/dev/null 2>"$work/log-$host" && cmp -s "$work/$host.hpp" "$source_dir/host/bridge_tables/rustc_1_95.hpp"; then
    echo "ok: $host takes the table of its release"
  else
    echo "FAIL $host: not given the checked-in table of rustc 1.95"
    cat "$work/log-$host"
    failures=$((failures + 1))
  fi
done

exit $((failures > 0))
