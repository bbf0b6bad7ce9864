#!/usr/bin/env bash
# Configuring for a rustc whose bridge the plug-in does not speak must fail
# with a message that names the releases it does speak.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/rustc" <<'FAKE'
#!/bin/sh
printf 'rustc 1.80.0 (051478957 2024-07-21)\nbinary: rustc\nhost: x86_64-unknown-linux-gnu\nrelease: 1.80.0\n'
FAKE
chmod +x "$work/rustc"

if cmake -S "$source_dir" -B "$work/build" -DVORNIC_RUSTC="$work/rustc" \
     -DVORNIC_BUILD_TESTS=OFF -DVORNIC_BUILD_BENCH=OFF >"$work/log" 2>&1; then
  echo "FAIL: configuring for rustc 1.80.0 succeeded"
  exit 1
fi
# CMake wraps long messages: compare with the lines joined.
if ! tr -s ' \n' ' ' <"$work/log" | grep -q "is rustc 1.80.0; this plug-in speaks the proc-macro bridge of rustc 1.95, 1.96, 1.97 only"; then
  echo "FAIL: no clear refusal in the configure output:"
  cat "$work/log"
  exit 1
fi
echo "ok: rustc 1.80.0 refused with a clear message"
