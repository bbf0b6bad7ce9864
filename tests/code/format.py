#!/usr/bin/env python3
"""Every tracked C++ file is formatted as .clang-format says.

  python3 tests/code/format.py [--clang-format clang-format-14] [--source-dir DIR] [--fix]

The files git tracks (.cpp, .hpp, .c, .h) but the generated tables
(host/bridge_tables/, tests/host/bridge_table/, syntax/lex/unicode_tables.cpp)
are checked with clang-format 14: another version formats some constructs
otherwise. Without clang-format 14 the check is skipped (exit 77), never
passed. --fix formats them in place instead.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77
GENERATED = ("host/bridge_tables/", "tests/host/bridge_table/", "syntax/lex/unicode_tables.cpp")
VERSION = 14


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clang-format", default=None)
    ap.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    ap.add_argument("--fix", action="store_true")
    args = ap.parse_args()
    root = os.path.abspath(args.source_dir)

    tool = args.clang_format or shutil.which(f"clang-format-{VERSION}") or shutil.which("clang-format")
    if tool is None:
        print(f"SKIP format: clang-format {VERSION} is not installed (tools/setup-deps.sh installs it as root)")
        return SKIPPED
    try:
        version = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout
    except OSError as e:
        print(f"SKIP format: {tool} does not run: {e}")
        return SKIPPED
    found = re.search(r"version (\d+)", version)
    if found is None or int(found.group(1)) != VERSION:
        print(f"SKIP format: {tool} is not clang-format {VERSION} ({version.strip()})")
        return SKIPPED

    listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", "*.cpp", "*.hpp", "*.c", "*.h"],
                            capture_output=True, text=True)
    if listed.returncode != 0:
        print(f"SKIP format: {root} is not a git checkout: {listed.stderr.strip()}")
        return SKIPPED
    files = [f for f in listed.stdout.split("\0") if f and not f.startswith(GENERATED)]
    files = [f for f in files if os.path.isfile(os.path.join(root, f))]

    if args.fix:
        subprocess.run([tool, "-i", "--style=file", *files], cwd=root, check=True)
        print(f"formatted {len(files)} files")
        return 0
    failed = []
    for f in files:
        run = subprocess.run([tool, "--dry-run", "--Werror", "--style=file", f], cwd=root,
                             capture_output=True, text=True)
        if run.returncode != 0:
            failed.append(f)
            first = [line for line in run.stderr.splitlines() if "error:" in line or "warning:" in line][:3]
            print(f"FAIL {f}")
            for line in first:
                print(f"    {line}")
    print(f"{len(files) - len(failed)} of {len(files)} files formatted as .clang-format says"
          + (f"; run python3 tests/code/format.py --fix" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
