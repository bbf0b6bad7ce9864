#!/usr/bin/env bash
# The fidelity test: installs the crate source corpus (corpus.txt) when it
# is missing (as root), then runs the fidelity program over the crate
# directories under /usr/share/cargo/registry that the listed packages own,
# in name order.
#
#   run-fidelity.sh FIDELITY_BINARY [extra fidelity options...]
#
# Exits 77 (skipped) with "corpus not installed" when packages are missing
# and this is not root; otherwise with the fidelity program's status.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
binary=${1:?usage: run-fidelity.sh FIDELITY_BINARY [options...]}
shift
registry=/usr/share/cargo/registry
list=${VORNIC_CORPUS_LIST:-$here/corpus.txt}

bash "$here/install-corpus.sh"
status=$?
if ((status == 77)); then
  echo "fidelity: corpus not installed; skipping (run as root, or run $here/install-corpus.sh as root)"
  exit 77
elif ((status != 0)); then
  echo "fidelity: installing the corpus failed (status $status)" >&2
  exit 1
fi

# The crate directories the listed packages own, and only those: a crate
# that something else installed is not read.
mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
mapfile -t crates < <(dpkg -L "${packages[@]}" 2>/dev/null | grep -E "^$registry/[^/]+\$" | LC_ALL=C sort -u)
if ((${#crates[@]} == 0)); then
  echo "fidelity: the corpus packages own no crate directories under $registry" >&2
  exit 1
fi
echo "fidelity: ${#crates[@]} crate directories of ${#packages[@]} packages under $registry"

report=${VORNIC_FIDELITY_REPORT:-$PWD/fidelity-report.md}
exec "$binary" --report "$report" "$@" "${crates[@]}"
