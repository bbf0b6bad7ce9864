#!/usr/bin/env python3
"""Includes point one way: src/lib -> syntax -> host -> base.

  python3 tests/code/layers.py [--source-dir DIR]

Walks the quoted includes of every product file (base/, host/, syntax/, src/lib/)
and follows them through headers. Each file stands on a floor:

  base/                       0  the vocabulary types
  host/call/                  1  one call's state: the bridge, bytes, failure, spans, symbols
  host/bridge_tables/         1  each release's bridge (generated)
  host/tokens/                2  token trees and streams, their wire format, the requests
  host/                       3  the invocation frame
  syntax/diagnostic.*         4  the refusal value
  syntax/lex/                 4  the lexer
  syntax/parse/               5  the parse stream over a token buffer
  syntax/parse/grammar/       6  the grammar rules
  syntax/parse/items/         7  what the macros read: a function item, arguments, a path
  syntax/print/               8  the printer, and a refusal rendered
  src/lib/                    9  the macros

and reaches, directly or through another header, nothing on a higher floor:
so no file of lex/ or parse/ reaches print/, nothing of the parse stream
reaches the grammar, nothing of host/call/ reaches a token stream, and
nothing below src/lib reaches it. The diagnostic value's header reaches
nothing of syntax/ at all. Each violation is printed with the chain of
includes that makes it.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Generated beside the build, included by host/tokens/request.cpp alone.
GENERATED = {"vornic_bridge_table.hpp": 1}
DIAGNOSTIC_VALUE = "syntax/diagnostic.hpp"
FLOORS = [  # (prefix, floor, name); the first prefix that matches holds
    ("base/", 0, "base"),
    ("host/call/", 1, "host/call"),
    ("host/bridge_tables/", 1, "host/bridge_tables"),
    ("host/tokens/", 2, "host/tokens"),
    ("host/", 3, "host"),
    ("syntax/diagnostic.", 4, "the diagnostic value"),
    ("syntax/lex/", 4, "syntax/lex"),
    ("syntax/parse/grammar/", 6, "syntax/parse/grammar"),
    ("syntax/parse/items/", 7, "syntax/parse/items"),
    ("syntax/parse/", 5, "syntax/parse"),
    ("syntax/print/", 8, "syntax/print"),
    ("src/lib/", 9, "src/lib"),
]


def floor_of(path):
    if path in GENERATED:
        return GENERATED[path], "generated"
    for prefix, floor, name in FLOORS:
        if path.startswith(prefix):
            return floor, name
    return None, None


def product_files(root):
    files = []
    for room in ("base", "host", "syntax", "src/lib"):
        for folder, _, names in os.walk(os.path.join(root, room)):
            files += [os.path.relpath(os.path.join(folder, n), root) for n in names if n.endswith((".cpp", ".hpp"))]
    return sorted(files)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    args = ap.parse_args()
    root = os.path.abspath(args.source_dir)

    includes = {}

    def includes_of(path):
        if path not in includes:
            includes[path] = []
            if path not in GENERATED:
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    includes[path] = INCLUDE.findall(f.read())
        return includes[path]

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from checks import Checks  # noqa: E402

    checks = Checks()
    files = product_files(root)
    for path in files:
        problems = []
        floor, name = floor_of(path)
        # Breadth first, so that each header reached is named with the
        # shortest chain of includes that reaches it.
        chain = {path: [path]}
        queue = [path]
        while queue:
            at = queue.pop(0)
            for target in includes_of(at):
                if target in chain:
                    continue
                chain[target] = chain[at] + [target]
                if target not in GENERATED and not os.path.isfile(os.path.join(root, target)):
                    problems.append(f"{at}: includes \"{target}\", which is no file of the tree")
                    continue
                queue.append(target)
                target_floor, target_name = floor_of(target)
                if target_floor is None:
                    problems.append(f"{path} reaches {target}, which is outside the product: " +
                                    " -> ".join(chain[target]))
                elif target_floor > floor:
                    problems.append(f"{path} ({name}) reaches {target_name}: " + " -> ".join(chain[target]))
                elif path == DIAGNOSTIC_VALUE and target.startswith("syntax/"):
                    problems.append(f"{path} (the diagnostic value) reaches syntax/: " + " -> ".join(chain[target]))
        checks.report(path, "\n".join(problems) if problems else None)
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
