#!/usr/bin/env python3
"""Tests of the plug-in across the toolchain matrix (toolchain.cmake).

  toolchain_test.py run --name NAME --rustc R --plugin P -- COMMAND...
      Says which toolchain this test uses, runs COMMAND (a suite run with
      that toolchain's rustc and plug-in) and exits with its status.

  toolchain_test.py skip --name NAME --reason TEXT
      Says that toolchain NAME is not tested and why; exits 77 (skipped).

  toolchain_test.py metadata --summary FILE (--toolchain RUSTC PLUGIN)...
      Prints the matrix summary (which toolchains are tested, which are
      skipped and why). With two or more toolchains, checks that each
      plug-in carries its own crate metadata: the `.rustc` section names its
      own compiler, no two sections are the same, each library loads in its
      own rustc, and each rustc refuses every other's library.

Prints one line per check and, last, `N passed, M failed`; exits 1 on any failure.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

TIMEOUT = 300
SKIPPED = 77  # toolchain.cmake: SKIP_RETURN_CODE

CHECK_CRATE = "pub use vornic_macros::{main, test};\n"


def describe(rustc):
    """`rustc 1.97.0-nightly (nightly)` and the full version line."""
    out = subprocess.run([rustc, "-vV"], capture_output=True, text=True, check=True).stdout
    release = next((line.split(":", 1)[1].strip() for line in out.splitlines()
                    if line.startswith("release:")), "?")
    channel = "stable"
    for name in ("nightly", "beta", "dev"):
        if f"-{name}" in release:
            channel = name
    version = out.splitlines()[0].strip() if out else rustc
    return f"rustc {release} ({channel})", version


def rustc_section(path):
    """The bytes of the `.rustc` section of an ELF64 little-endian library."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError(f"{path} is not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def header(i):
        name, _type, _flags, _addr, offset, size = struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize)
        return name, offset, size

    _, names_offset, _ = header(shstrndx)
    for i in range(shnum):
        name, offset, size = header(i)
        end = data.index(b"\0", names_offset + name)
        if data[names_offset + name:end] == b".rustc":
            return data[offset:offset + size]
    raise ValueError(f"{path} has no .rustc section")


def compile_check_crate(rustc, plugin, work, tag):
    root = os.path.join(work, "lib.rs")
    with open(root, "w", encoding="utf-8") as f:
        f.write(CHECK_CRATE)
    out = os.path.join(work, f"libcheck_{tag}.rlib")
    return subprocess.run([rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", f"check_{tag}",
                           "--extern", f"vornic_macros={plugin}", root, "-o", out],
                          capture_output=True, text=True, cwd=work, timeout=TIMEOUT)


def metadata(args):
    with open(args.summary, encoding="utf-8") as f:
        print(f.read().rstrip())
    if len(args.toolchain) < 2:
        return 0
    checks = Checks()
    sides = []
    for rustc, plugin in args.toolchain:
        label, version = describe(rustc)
        print(f"  {label}: {rustc}\n    plug-in {plugin}")
        sides.append({"rustc": rustc, "plugin": os.path.abspath(plugin), "label": label, "version": version})
    for side in sides:
        if not os.path.isfile(side["plugin"]):
            checks.report(f"{side['label']}: plug-in built", f"{side['plugin']} not found")
            print(f"{checks.passed} passed, {checks.failed} failed")
            return 1

    for side in sides:
        try:
            section = rustc_section(side["plugin"])
        except (OSError, ValueError) as e:
            checks.report(f"{side['label']}: .rustc section", e)
            continue
        side["section"] = section
        others = [o["version"] for o in sides if o["version"] != side["version"]]
        if not section.startswith(b"rust"):
            problem = f"the section does not start with the metadata header: {section[:16]!r}"
        elif side["version"].encode() not in section:
            problem = f"the section does not name {side['version']}"
        elif any(o.encode() in section for o in others):
            problem = "the section names another compiler"
        else:
            problem = None
        checks.report(f"{side['label']}: the plug-in's metadata was written by its own rustc", problem,
                      f"{len(section)} bytes, {side['version']}")
    sections = [s["section"] for s in sides if "section" in s]
    checks.report("no two plug-ins carry the same crate metadata",
                  None if len(set(sections)) == len(sections) else "two .rustc sections are identical")

    work = tempfile.mkdtemp(prefix="vornic-toolchain-")
    try:
        for n, side in enumerate(sides):
            proc = compile_check_crate(side["rustc"], side["plugin"], work, f"own{n}")
            checks.report(f"{side['label']} loads its own plug-in",
                          None if proc.returncode == 0 else f"exit status {proc.returncode}\n{proc.stderr.strip()}")
        for n, side in enumerate(sides):
            for m, other in enumerate(sides):
                if m == n:
                    continue
                proc = compile_check_crate(other["rustc"], side["plugin"], work, f"cross{n}_{m}")
                message = next((line.strip() for line in proc.stderr.splitlines() if line.startswith("error")), "")
                if proc.returncode == 0:
                    problem = f"{other['label']} accepted the plug-in built for {side['label']}"
                elif "E0514" not in proc.stderr and "E0786" not in proc.stderr:
                    problem = ("refused, but not as built by another compiler (E0514) or as bad metadata "
                               f"(E0786):\n{proc.stderr.strip()}")
                else:
                    problem = None
                checks.report(f"{other['label']} refuses the plug-in built for {side['label']}", problem, message)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


def run(args):
    label, version = describe(args.rustc)
    print(f"toolchain {args.name}: {label}, {version}\n  rustc   {args.rustc}\n  plug-in {args.plugin}")
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        print("no command given", file=sys.stderr)
        return 2
    if not os.path.isfile(args.plugin):
        print(f"FAIL the plug-in for {label} was not built: {args.plugin} not found")
        return 1
    sys.stdout.flush()
    rc = subprocess.run(command).returncode
    print(f"{'passed' if rc == 0 else 'failed'} against {label} (exit status {rc})")
    return rc


def skip(args):
    print(f"skipped: toolchain {args.name} is not tested: {args.reason}")
    return SKIPPED


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    p = sub.add_parser("run")
    p.add_argument("--name", required=True)
    p.add_argument("--rustc", required=True)
    p.add_argument("--plugin", required=True)
    p.add_argument("command", nargs=argparse.REMAINDER)
    p = sub.add_parser("skip")
    p.add_argument("--name", required=True)
    p.add_argument("--reason", required=True)
    p = sub.add_parser("metadata")
    p.add_argument("--summary", required=True, help="the matrix summary written at configure time")
    p.add_argument("--toolchain", nargs=2, action="append", default=[], metavar=("RUSTC", "PLUGIN"))
    args = parser.parse_args()
    try:
        return {"run": run, "skip": skip, "metadata": metadata}[args.mode](args)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"FAIL {e}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
