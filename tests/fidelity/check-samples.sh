#!/usr/bin/env bash
# Checks the fidelity program itself on samples/: what it finds there and
# how it counts it, and that every fault the macro can be told to make is
# reported as a failure.
#
#   check-samples.sh FIDELITY_BINARY
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
binary=${1:?usage: check-samples.sh FIDELITY_BINARY}
samples=$here/samples
problems=0

# What samples/items.rs holds (see the comments there).
expect_last="17 passed, 0 failed"
expect_skips="skipped: declaration without a body: 4; holds \`#\` interpolation (quotation template): 1; \
holds \`\$\` (macro fragments): 1; leading word \`default\`: 1; macro_rules! definitions (not searched): 2; \
not a function (no parameter list after the name): 1; refused inside a macro call (input need not be Rust): 1"

out=$("$binary" --jobs 1 "$samples" 2>&1)
status=$?
last=$(printf '%s\n' "$out" | tail -n 1)
if ((status != 0)) || [[ $last != "$expect_last" ]]; then
  echo "samples: expected '$expect_last' and status 0, got '$last' and status $status"
  printf '%s\n' "$out"
  problems=$((problems + 1))
fi
if ! printf '%s\n' "$out" | grep -qxF -- "$expect_skips"; then
  echo "samples: the skip counts differ; expected:"
  echo "  $expect_skips"
  printf '%s\n' "$out" | grep '^skipped:' | sed 's/^/  got: /'
  problems=$((problems + 1))
fi

# A refusal outside a macro call is a failure.
out=$("$binary" --jobs 1 "$here/samples-refused" 2>&1)
status=$?
if ((status != 1)) || [[ $(printf '%s\n' "$out" | tail -n 1) != "0 passed, 1 failed" ]] ||
  ! printf '%s\n' "$out" | grep -q '^FAIL .*missing_type\.rs:3:1: '; then
  echo "samples-refused: expected one failure at missing_type.rs:3:1 and status 1, got status $status:"
  printf '%s\n' "$out"
  problems=$((problems + 1))
else
  echo "refusal: seen"
fi

# Each fault, and the failures it must cause: "all" (every checked item
# fails) or "some" (at least one: only some items give the fault a place).
faults=(
  "name-span all" "name-text all" "spacing some" "body-spans all" "keep-bang some"
  "drop-token all" "leak all" "requests all" "panic all" "no-output all"
)
for entry in "${faults[@]}"; do
  read -r fault how <<<"$entry"
  out=$("$binary" --jobs 1 --show 0 --mutate "$fault" "$samples" 2>&1)
  status=$?
  last=$(printf '%s\n' "$out" | tail -n 1)
  if [[ ! $last =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    echo "fault $fault: no closing count line: '$last'"
    problems=$((problems + 1))
    continue
  fi
  passed=${BASH_REMATCH[1]}
  failed=${BASH_REMATCH[2]}
  ok=1
  ((status == 1 && failed > 0)) || ok=0
  [[ $how == all ]] && ((passed != 0)) && ok=0
  if ((ok)); then
    echo "fault $fault: seen ($failed failed, $passed passed)"
  else
    echo "fault $fault: NOT SEEN as expected ($how): status $status, '$last'"
    problems=$((problems + 1))
  fi
done

if ((problems > 0)); then
  echo "check-samples: $problems problem(s)"
  exit 1
fi
echo "check-samples: ok"
