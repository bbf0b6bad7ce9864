#!/usr/bin/env python3
"""Every product source and header compiles on its own.

  python3 tests/code/compile_alone.py --cxx c++ [--source-dir DIR] [--jobs N] [-- OPTIONS...]

The plug-in is built as one translation unit, where a file can lean on what
an earlier file included or declared. Here each .cpp of host/, syntax/,
src/lib/ and tools/bridge_gen/ is compiled alone, and each header through a
file that includes only it, with -fsyntax-only and the plug-in's options
(OPTIONS; warnings are errors). host/tokens/request.cpp finds its bridge table in
tests/host/bridge_table/. A using-directive at namespace scope fails too: in
the one unit it reaches every file included after its own.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOMS = ("base", "host", "syntax", "src/lib", "tools/bridge_gen")
TABLE_DIR = "tests/host/bridge_table"
# At the start of a line: at namespace scope, as this code is indented.
USING_DIRECTIVE = re.compile(r"^using namespace\b", re.M)


def product_files(root):
    files = []
    for room in ROOMS:
        for folder, _, names in os.walk(os.path.join(root, room)):
            for name in names:
                if name.endswith((".cpp", ".hpp")):
                    files.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(files)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cxx", default=os.environ.get("CXX", "c++"))
    ap.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("options", nargs="*", help="compile options (after --)")
    args = ap.parse_args()
    root = os.path.abspath(args.source_dir)
    options = args.options or ["-std=c++20", "-Wall", "-Wextra"]

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from checks import Checks, run_parallel  # noqa: E402

    files = product_files(root)
    with tempfile.TemporaryDirectory(prefix="vornic-alone-") as work:
        def compile_one(path):
            source = os.path.join(root, path)
            with open(source, encoding="utf-8") as f:
                if USING_DIRECTIVE.search(f.read()):
                    return False, "a using-directive at namespace scope reaches the files after it in the one unit"
            if path.endswith(".hpp"):
                source = os.path.join(work, path.replace("/", "_") + ".cpp")
                with open(source, "w", encoding="utf-8") as f:
                    f.write(f'#include "{path}"\n')
            command = [args.cxx, *options, "-Werror", "-fsyntax-only", "-I", os.path.join(root, TABLE_DIR),
                       "-I", root, source]
            run = subprocess.run(command, capture_output=True, text=True)
            return run.returncode == 0, run.stderr[-4000:]

        checks = Checks()
        run_parallel(checks, files, lambda p: p, compile_one, args.jobs)
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
