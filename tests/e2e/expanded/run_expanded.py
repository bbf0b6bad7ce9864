#!/usr/bin/env python3
"""Successful expansions compared with the code they should equal.

Each case is a pair under this directory: NAME.rs uses the macros, and
NAME.expected.rs is the same crate written out by hand as the expansion
should read. Both are run through rustc's own pretty-printer of the expanded
crate (`-Zunpretty=expanded`, allowed on a stable compiler by
RUSTC_BOOTSTRAP=1) and the two printed crates must be identical, in a crate
of each edition from 2018 on. Only what
is printed counts: name resolution and type errors do not matter here, so a
case may name a runtime path that does not exist.

Prints one line per case and, last, `N passed, M failed`; exits 1 on any failure.
"""

import argparse
import concurrent.futures
import difflib
import os
import subprocess
import sys
import re
import tempfile

PLAIN_COMMENT = re.compile(r"^\s*//(?!/)")
LOCATION_FIELD = re.compile(r"^\s*(source_file|start_line|start_col|end_line|end_col):")


EDITIONS = ("2018", "2021", "2024")


def expanded(args, rt_dir, source, test, edition):
    cmd = [args.rustc, "--edition", edition, "--crate-type", "lib", "--crate-name", "case", "-Zunpretty=expanded",
           "--extern", f"vornic_rt={os.path.join(rt_dir, 'libvornic_rt.rlib')}",
           "--extern", f"vornic_macros={args.plugin}",
           "-L", f"dependency={rt_dir}", "-L", f"dependency={os.path.dirname(args.plugin)}", source]
    if test:
        cmd.insert(1, "--test")
    env = dict(os.environ, RUSTC_BOOTSTRAP="1")
    proc = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=300)
    # The printer keeps plain comments, and a test harness records where each
    # test was written: the two crates differ there by construction.
    kept = [line for line in proc.stdout.splitlines(True)
            if not LOCATION_FIELD.match(line) and not PLAIN_COMMENT.match(line)]
    return "".join(kept), proc.stderr


def run_case(args, rt_dir, name, edition):
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.join(here, name + ".rs")
    expected = os.path.join(here, name + ".expected.rs")
    with open(source, encoding="utf-8") as f:
        test = "//@ test" in f.read()
    got, got_err = expanded(args, rt_dir, source, test, edition)
    want, want_err = expanded(args, rt_dir, expected, test, edition)
    name = f"{name}@{edition}"
    if not want:
        return name, False, "the expected crate printed nothing:\n" + want_err
    if got == want:
        return name, True, ""
    diff = "".join(difflib.unified_diff(want.splitlines(True), got.splitlines(True), "expected", "expanded"))
    return name, False, diff + ("\n" + got_err if not got else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--rustc", required=True)
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    args.plugin = os.path.abspath(args.plugin)
    here = os.path.dirname(os.path.abspath(__file__))
    names = sorted(f[:-3] for f in os.listdir(here) if f.endswith(".rs") and not f.endswith(".expected.rs"))
    with tempfile.TemporaryDirectory() as rt_dir:
        rt = subprocess.run([args.rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", "vornic_rt",
                             "--extern", f"vornic_macros={args.plugin}",
                             os.path.join(args.source_dir, "examples", "vornic_rt", "src", "lib.rs"),
                             "-o", os.path.join(rt_dir, "libvornic_rt.rlib")], capture_output=True, text=True)
        if rt.returncode != 0:
            print("compiling examples/vornic_rt failed:\n" + rt.stderr)
            print(f"0 passed, {len(names) * len(EDITIONS)} failed")
            return 1
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            runs = [(n, e) for n in names for e in EDITIONS]
            results = list(pool.map(lambda run: run_case(args, rt_dir, *run), runs))
    failed = 0
    for name, ok, detail in results:
        print(("PASS " if ok else "FAIL ") + name)
        if not ok:
            failed += 1
            print("    " + detail.replace("\n", "\n    "))
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
