#!/usr/bin/env bash
# Runs one fuzz target for a while, starting from the checked-in seeds, with
# Rust tokens (rust.dict) for the mutations to insert.
#
#   run-fuzz.sh TARGET SECONDS WORK_DIR [libFuzzer options...]
#
# New inputs collect in WORK_DIR/corpus (kept between runs, so a second run
# goes on from there); an input that breaks a check is written to WORK_DIR
# as crash-*, and the report goes to standard error. Exits 0 when nothing
# was found, 1 when something was.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
target=${1:?usage: run-fuzz.sh TARGET SECONDS WORK_DIR [libFuzzer options...]}
seconds=${2:?seconds}
work=${3:?work directory}
shift 3

mkdir -p "$work/corpus"
exec "$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -error_exitcode=1 \
  -print_final_stats=1 -dict="$here/rust.dict" -artifact_prefix="$work/" "$@" "$work/corpus" "$here/seeds"
