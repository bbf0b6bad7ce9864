#!/usr/bin/env bash
# Installs the Debian crate source packages listed in corpus.txt (beside this
# script) that are not installed yet, with apt-get. Quiet and idempotent: with
# everything installed it does nothing and prints nothing.
#
#   install-corpus.sh            # install what is missing (needs root)
#   install-corpus.sh --check    # install nothing; only report
#
# Exit status: 0 when every listed package is installed (afterwards);
# 77 when some are missing and this is not root (or --check): nothing was
# installed; 1 when installing failed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
list=${VORNIC_CORPUS_LIST:-$here/corpus.txt}
check_only=0
[[ ${1:-} == --check ]] && check_only=1

if ! command -v dpkg >/dev/null 2>&1; then
  echo "install-corpus: no dpkg here: corpus not installed" >&2
  exit 77
fi

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')

# The listed packages that dpkg does not have installed (one dpkg call).
missing_of() {
  local -A ok=()
  local name status
  while read -r name status; do
    [[ $status == "install ok installed" ]] && ok[$name]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null)
  for name in "$@"; do
    [[ -n ${ok[$name]:-} ]] || echo "$name"
  done
}

mapfile -t missing < <(missing_of "${packages[@]}")
((${#missing[@]} == 0)) && exit 0

if ((check_only)) || [[ $(id -u) -ne 0 ]]; then
  echo "install-corpus: corpus not installed: ${#missing[@]} package(s) missing" \
    "(run as root to install): ${missing[*]}" >&2
  exit 77
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-corpus: installing ${#missing[@]} crate source package(s)" >&2
install() {
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "${missing[@]}" >/dev/null
}
# Package lists may be missing or stale on a fresh machine: refresh them once
# and try again.
if ! install 2>/dev/null; then
  apt-get update -qq -o DPkg::Lock::Timeout=300 >/dev/null
  if ! install; then
    echo "install-corpus: apt-get install failed" >&2
    exit 1
  fi
fi

mapfile -t still < <(missing_of "${missing[@]}")
if ((${#still[@]} > 0)); then
  echo "install-corpus: still not installed: ${still[*]}" >&2
  exit 1
fi
