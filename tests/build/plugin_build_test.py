#!/usr/bin/env python3
"""plugin.build's reader against the cases of plugin_build_cases.txt.

  python3 tests/build/plugin_build_test.py [--cmake cmake] [--rustc rustc]

Each case is written to a file and read with both readers: CMake's
(read_plugin_build.cmake) and the cargo build script's (cargo/plan.rs, built
into read_plan.rs); a refused file must fail with exactly the case's error, an
accepted one must yield exactly its settings. The project's own plugin.build
must be accepted too.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def read_cases(path):
    cases = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    case = None
    for line in lines:
        if line.startswith("== "):
            case = {"name": line[3:], "text": [], "error": None, "settings": []}
            cases.append(case)
        elif case is None:
            continue  # the file's own comment
        elif line.startswith("-> "):
            case["error"] = line[3:]
        elif line.startswith("=> "):
            case["settings"].append(line[3:])
        elif case["error"] is None and not case["settings"]:
            case["text"].append(line)
    for c in cases:
        while c["text"] and c["text"][-1] == "":
            c["text"].pop()
        if (c["error"] is None) == (not c["settings"]):
            sys.exit(f"plugin_build_cases.txt: case '{c['name']}' needs either an error or settings")
    return cases


def read_with_cmake(cmake, path):
    """(ok, settings lines or the error's text) as the CMake reader gives them."""
    run = subprocess.run([cmake, f"-DFILE={path}", "-P", os.path.join(HERE, "read_plugin_build.cmake")],
                         capture_output=True, text=True)
    if run.returncode == 0:
        return True, [line.rstrip("\n") for line in run.stderr.splitlines()]
    # CMake puts the message under "CMake Error at ...:", indented by two
    # spaces and wrapped, and ends it with a blank line.
    lines = run.stderr.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("CMake Error"):
            message = []
            for part in lines[i + 1:]:
                if not part.startswith("  "):
                    break
                message.append(part.strip())
            return False, " ".join(message)
    return False, run.stderr.strip()


def read_with_plan(program, path):
    """(ok, settings lines or the error's text) as the build script's reader gives them."""
    run = subprocess.run([program, path], capture_output=True, text=True)
    lines = [line.rstrip("\n") for line in run.stderr.splitlines()]
    return (True, lines) if run.returncode == 0 else (False, " ".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--rustc", default="rustc")
    args = ap.parse_args()

    sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
    from checks import Checks  # noqa: E402

    checks = Checks()
    cases = read_cases(os.path.join(HERE, "plugin_build_cases.txt"))
    with tempfile.TemporaryDirectory(prefix="vornic-plugin-build-") as work:
        program = os.path.join(work, "read_plan")
        built = subprocess.run([args.rustc, "--edition", "2021", "-o", program,
                                os.path.join(HERE, "read_plan.rs")], capture_output=True, text=True)
        if built.returncode != 0:
            sys.exit(f"cannot build the build script's reader:\n{built.stderr}")
        readers = [("CMake", lambda path: read_with_cmake(args.cmake, path)),
                   ("cargo", lambda path: read_with_plan(program, path))]
        for n, case in enumerate(cases):
            path = os.path.join(work, f"case{n}.build")
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(case["text"]) + "\n")
            for reader, read in readers:
                ok, got = read(path)
                problem = None
                if case["error"] is not None:
                    want = case["error"].replace("FILE", path, 1)
                    if ok or got != want:
                        problem = f"want the error\n    {want}\ngot\n    " + (" | ".join(got) if ok else got)
                elif not ok or got != case["settings"]:
                    problem = "want\n    " + "\n    ".join(case["settings"]) + "\ngot\n    " + \
                              ("\n    ".join(got) if ok else got)
                checks.report(f"{reader}: {case['name']}", problem)
        for reader, read in readers:
            ok, got = read(os.path.join(ROOT, "plugin.build"))
            checks.report(f"{reader}: the project's plugin.build", None if ok else f"refused: {got}")
    return checks.summary()

if __name__ == "__main__":
    sys.exit(main())
