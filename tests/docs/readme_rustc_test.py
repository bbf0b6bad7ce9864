#!/usr/bin/env python3
"""The README's road with plain rustc, run exactly as the README writes it.

Takes the `sh` block of the README's section "Using it with rustc" and runs it
with bash, stopping at the first command that fails, at the root of a copy of
the repository (the files git knows, without build folders), with the rustc
under test as `rustc` on PATH. The program it builds must print what the
section says it prints ("which prints `...`").

Prints one line per check and, last, `N passed, M failed`; exits 1 on any failure.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

SECTION = "Using it with rustc"
TIMEOUT = 600


def section(readme, title):
    m = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## |\Z)", readme, re.M | re.S)
    return m.group(1) if m else None


def road(readme):
    """The section's first sh block and the output it promises, or the reason there is none."""
    text = section(readme, SECTION)
    if text is None:
        return None, None, f'the README has no section "## {SECTION}"'
    block = re.search(r"^```sh\n(.*?)^```", text, re.M | re.S)
    prints = re.search(r"prints `([^`]+)`", text)
    if block is None or prints is None:
        return None, None, f'"{SECTION}" has no sh block, or does not say what it prints'
    return block.group(1), prints.group(1), None


def repository_files(source_dir):
    proc = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                          cwd=source_dir, capture_output=True)
    if proc.returncode == 0 and proc.stdout:
        return [f for f in proc.stdout.decode().split("\0") if f]
    skip = re.compile(r"^(\.git|build[^/]*|target)(/|$)")
    found = []
    for dirpath, dirnames, names in os.walk(source_dir):
        rel = os.path.relpath(dirpath, source_dir)
        dirnames[:] = [d for d in dirnames if not skip.match(os.path.normpath(os.path.join(rel, d)))]
        found += [os.path.normpath(os.path.join(rel, n)) for n in names]
    return found


def copy_repository(source_dir, dest):
    for rel in repository_files(source_dir):
        src = os.path.join(source_dir, rel)
        if not os.path.lexists(src):  # deleted but not yet committed
            continue
        target = os.path.join(dest, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.islink(src):
            os.symlink(os.readlink(src), target)
        else:
            shutil.copy2(src, target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rustc", required=True, help="the rustc to put on PATH as `rustc`")
    parser.add_argument("--source-dir", required=True, help="repository root")
    parser.add_argument("--keep", action="store_true", help="keep the copy of the repository")
    args = parser.parse_args()
    source_dir = os.path.abspath(args.source_dir)

    checks = Checks()
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        script, promised, problem = road(f.read())
    checks.report(f'the README\'s "{SECTION}" gives the commands and their output', problem,
                  f"{len(script.splitlines())} lines, prints {promised!r}" if script else "")
    if problem:
        print(f"{checks.passed} passed, {checks.failed} failed")
        return 1

    work = tempfile.mkdtemp(prefix="vornic-readme-rustc-")
    try:
        repo = os.path.join(work, "repo")
        copy_repository(source_dir, repo)
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(args.rustc), os.path.join(bin_dir, "rustc"))
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("RUSTC", "RUSTFLAGS", "CARGO_", "VORNIC_", "CMAKE_"))}
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
        try:
            proc = subprocess.run(["bash", "-e", "-x", "-c", script], cwd=repo, env=env,
                                  capture_output=True, text=True, timeout=TIMEOUT)
            lines = proc.stdout.splitlines()
            if proc.returncode != 0:
                problem = f"exit status {proc.returncode}\n{proc.stderr[-4000:]}"
            elif not lines or lines[-1] != promised:
                problem = f"the last line printed is {lines[-1] if lines else None!r}, not {promised!r}"
            else:
                problem = None
        except subprocess.TimeoutExpired:
            problem = f"timed out after {TIMEOUT} s"
        checks.report(f'"{SECTION}" run as written, in a copy of the repository', problem, promised)
    finally:
        if args.keep:
            print(f"copy kept in {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)

    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
