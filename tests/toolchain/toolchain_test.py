#!/usr/bin/env python3
"""Tests of the plug-in across the two installed toolchains.

  toolchain_test.py run --summary TEXT --rustc R --plugin P -- COMMAND...
      Says which toolchains are tested and which one this test uses, then
      runs COMMAND (a suite run with that toolchain's rustc and plug-in) and
      exits with its status.

  toolchain_test.py metadata --summary TEXT --rustc R --plugin P
                             [--second-rustc R2 --second-plugin P2]
      Says which toolchains are tested. With a second toolchain, checks that
      each plug-in carries its own crate metadata: the `.rustc` section names
      its own compiler, the two sections differ, each library loads in its
      own rustc, and each rustc refuses the other's library.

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
    print(args.summary)
    if not args.second_rustc:
        return 0
    checks = Checks()
    sides = []
    for rustc, plugin in ((args.rustc, args.plugin), (args.second_rustc, args.second_plugin)):
        label, version = describe(rustc)
        print(f"  {label}: {rustc}\n    plug-in {plugin}")
        sides.append({"rustc": rustc, "plugin": os.path.abspath(plugin), "label": label, "version": version})
    for side in sides:
        if not os.path.isfile(side["plugin"]):
            checks.report(f"{side['label']}: plug-in built", f"{side['plugin']} not found")
            print(f"{checks.passed} passed, {checks.failed} failed")
            return 1

    for side, other in ((sides[0], sides[1]), (sides[1], sides[0])):
        try:
            section = rustc_section(side["plugin"])
        except (OSError, ValueError) as e:
            checks.report(f"{side['label']}: .rustc section", e)
            continue
        side["section"] = section
        own, theirs = side["version"].encode(), other["version"].encode()
        if not section.startswith(b"rust"):
            problem = f"the section does not start with the metadata header: {section[:16]!r}"
        elif own not in section:
            problem = f"the section does not name {side['version']}"
        elif theirs in section:
            problem = f"the section names the other compiler, {other['version']}"
        else:
            problem = None
        checks.report(f"{side['label']}: the plug-in's metadata was written by its own rustc", problem,
                      f"{len(section)} bytes, {side['version']}")
    if "section" in sides[0] and "section" in sides[1]:
        checks.report("the two plug-ins carry different crate metadata",
                      "the .rustc sections are identical" if sides[0]["section"] == sides[1]["section"] else None)

    work = tempfile.mkdtemp(prefix="vornic-toolchain-")
    try:
        for n, side in enumerate(sides):
            proc = compile_check_crate(side["rustc"], side["plugin"], work, f"own{n}")
            checks.report(f"{side['label']} loads its own plug-in",
                          None if proc.returncode == 0 else f"exit status {proc.returncode}\n{proc.stderr.strip()}")
        for n, (side, other) in enumerate(((sides[0], sides[1]), (sides[1], sides[0]))):
            proc = compile_check_crate(other["rustc"], side["plugin"], work, f"cross{n}")
            refused = proc.returncode != 0
            message = next((line.strip() for line in proc.stderr.splitlines() if line.startswith("error")), "")
            if not refused:
                problem = f"{other['label']} accepted the plug-in built for {side['label']}"
            elif "E0514" not in proc.stderr and "E0786" not in proc.stderr:
                problem = f"refused, but not as built by another compiler (E0514) or as bad metadata (E0786):\n{proc.stderr.strip()}"
            else:
                problem = None
            checks.report(f"{other['label']} refuses the plug-in built for {side['label']}", problem, message)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


def run(args):
    print(args.summary)
    label, version = describe(args.rustc)
    print(f"this run: {label}, {version}\n  rustc   {args.rustc}\n  plug-in {args.plugin}")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    for mode in ("run", "metadata"):
        p = sub.add_parser(mode)
        p.add_argument("--summary", required=True, help="which toolchains are tested, as one line")
        p.add_argument("--rustc", required=True)
        p.add_argument("--plugin", required=True)
        if mode == "metadata":
            p.add_argument("--second-rustc", default="")
            p.add_argument("--second-plugin", default="")
        else:
            p.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    try:
        return run(args) if args.mode == "run" else metadata(args)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"FAIL {e}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
