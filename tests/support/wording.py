"""rustc's own wording of an error, which changes between releases.

An expected message may start with a release tag, `[1.85]` (or several:
`[1.85 1.86]`): it is those releases' wording of the error at that span.
Compiled by a listed release, it replaces the untagged expectations at the
same span; compiled by any other release, it is left out.
"""

import re
import subprocess

RELEASE_TAG = re.compile(r"^\[(\d+\.\d+(?:\s+\d+\.\d+)*)\]\s*(.*)$", re.S)


def split_release_tag(message):
    """(releases or None, message without the tag)."""
    m = RELEASE_TAG.match(message)
    if not m:
        return None, message
    return frozenset(m.group(1).split()), m.group(2)


def rustc_release(rustc):
    """`1.85` for rustc 1.85.0."""
    out = subprocess.run([rustc, "-vV"], capture_output=True, text=True, check=True).stdout
    m = re.search(r"^release: (\d+)\.(\d+)", out, re.M)
    if not m:
        raise ValueError(f"{rustc} -vV names no release")
    return f"{m.group(1)}.{m.group(2)}"


def for_release(entries, release):
    """The items of (releases, span, item) entries that apply to `release`."""
    tagged = {span for releases, span, _ in entries if releases and release in releases}
    return [item for releases, span, item in entries
            if (releases and release in releases) or (not releases and span not in tagged)]
