#!/usr/bin/env python3
"""Tests of the plug-in on other platforms (platforms.cmake).

  platform_test.py run --record FILE -- COMMAND...
      Runs COMMAND, records its outcome in FILE (passed, failed, or skipped
      when it exits 77) with its last summary line, exits with its status.
  platform_test.py skip --record FILE --reason TEXT
      Records the test as skipped, and why; exits 77.
  platform_test.py summary DIR
      Which platforms ran and how each check fared, and which were skipped
      and why, from the records in DIR (a test that never ran shows as not
      run). Exits 0.

  platform_test.py hello --rustc R --runner RUN --plugin P --source-dir S --work DIR
      Builds examples/vornic_rt and examples/hello with R, runs the program
      through RUN and its tests too.
  platform_test.py dll --objdump OBJDUMP --library DLL --metadata-dir DIR
      The Windows DLL as rustc would read it: a `.rustc` section of read-only
      data holding the metadata, exactly the two exports, and imports of
      system DLLs only.
  platform_test.py macos --ld64 LD --clang CLANG --rustc R --objcopy OBJCOPY --nm NM
                         --source-dir S --work DIR
      Writes the metadata object for Mach-O and links it with the table
      header into arm64 and x86_64 dylibs, as rustc's link on macOS would;
      checks `__DATA,.rustc` and the two `_`-prefixed exports.

The checks print one line each and, last, `N passed, M failed`; exit 1 on any failure.
"""

import argparse
import glob
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks as _Checks  # noqa: E402


class Checks(_Checks):
    def check(self, ok, name, detail=""):
        """Records a check that holds when `ok`; `detail` says what was seen otherwise."""
        self.report(name, None if ok else (detail or "does not hold"))
        return ok

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77
TIMEOUT = 300
SUMMARY_LINE = re.compile(r"\d+ (passed|tests?)\b.*|\[  (PASSED|FAILED)  \].*|.*\bok$")


# ---- Outcomes and the summary ------------------------------------------------------

def record(path, outcome, detail):
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"{outcome}\n{detail}\n")


def cmd_run(args):
    proc = subprocess.run(args.command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace")
    sys.stdout.write(proc.stdout)
    lines = [line.strip() for line in proc.stdout.splitlines() if line.strip()]
    summary = [line for line in lines if SUMMARY_LINE.fullmatch(line)]
    # Google Test lists each skipped test after its count line.
    skipped_tests = sorted({line.split()[3] for line in lines
                            if line.startswith("[  SKIPPED ]") and len(line.split()) == 4})
    detail = summary[-1] if summary else (lines[-1] if lines else "")
    if skipped_tests:
        detail += f"; skipped: {', '.join(skipped_tests)}"
    # A gtest run must end in its own verdict: under wine a crash can still
    # exit 0.
    gtest = any(line.startswith("[ RUN      ]") for line in lines)
    gtest_passed = any(line.startswith("[  PASSED  ]") for line in lines) and not any(
        line.startswith("[  FAILED  ]") for line in lines)
    if proc.returncode == 0 and gtest and not gtest_passed:
        print("the test program ended without Google Test's verdict of success")
        proc.returncode = 1
    if proc.returncode == SKIPPED:
        outcome = "skipped"
    elif proc.returncode == 0:
        outcome = "passed"
    else:
        outcome = "failed"
        detail = f"exit status {proc.returncode}: {detail}"
    record(args.record, outcome, detail)
    return proc.returncode


def cmd_skip(args):
    print(f"skipped: {args.reason}")
    record(args.record, "skipped", args.reason)
    return SKIPPED


def cmd_summary(args):
    platforms = {}
    for path in sorted(glob.glob(os.path.join(args.dir, "platform.*"))):
        _, platform, check = os.path.basename(path).split(".", 2)
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines() + ["", ""]
        platforms.setdefault(platform, []).append((check, lines[0] or "not run", lines[1]))
    ran, skipped = [], []
    for platform, checks in platforms.items():
        outcomes = {outcome for _, outcome, _ in checks}
        if outcomes == {"skipped"}:
            reasons = sorted({detail for _, _, detail in checks})
            skipped.append(f"  {platform}: {'; '.join(reasons)}")
            continue
        failed = [c for c, o, _ in checks if o != "passed" and o != "skipped"]
        state = "FAILED (" + ", ".join(failed) + ")" if failed else "passed"
        ran.append(f"  {platform}: {state}")
        for check, outcome, detail in checks:
            ran.append(f"    {check}: {outcome}" + (f" ({detail})" if detail else ""))
    print("platforms tested:")
    print("\n".join(ran) if ran else "  none")
    print("platforms skipped:")
    print("\n".join(skipped) if skipped else "  none")
    return 0


# ---- hello --------------------------------------------------------------------------

def cmd_hello(args):
    c = Checks()
    work = args.work
    os.makedirs(work, exist_ok=True)
    plugin = os.path.abspath(args.plugin)
    runner = args.runner.split()
    src = args.source_dir

    def rustc(*extra):
        proc = subprocess.run([args.rustc, "--edition", "2021", "--extern", f"vornic_macros={plugin}",
                               "-L", f"dependency={os.path.dirname(plugin)}", "-L", f"dependency={work}", *extra],
                              capture_output=True, text=True, timeout=TIMEOUT)
        return proc

    rt = rustc("--crate-type", "lib", "--crate-name", "vornic_rt", os.path.join(src, "examples/vornic_rt/src/lib.rs"),
               "-o", os.path.join(work, "libvornic_rt.rlib"))
    if not c.check(rt.returncode == 0, "the runtime crate builds", rt.stderr):
        return c.finish()
    rt_extern = ["--extern", f"vornic_rt={os.path.join(work, 'libvornic_rt.rlib')}"]
    main = os.path.join(src, "examples/hello/main.rs")
    hello = os.path.join(work, "hello")
    built = rustc(*rt_extern, "--crate-name", "hello", main, "-o", hello)
    if c.check(built.returncode == 0 and not built.stderr, "hello builds quietly", built.stderr):
        ran = subprocess.run(runner + [hello], capture_output=True, text=True, timeout=TIMEOUT)
        c.check(ran.returncode == 0 and ran.stdout == "Hello world\n", "hello prints its greeting",
                f"exit {ran.returncode}, stdout {ran.stdout!r}, stderr {ran.stderr!r}")
    tests = os.path.join(work, "hello_tests")
    built = rustc(*rt_extern, "--test", "--crate-name", "hello", main, "-o", tests)
    if c.check(built.returncode == 0 and not built.stderr, "hello's tests build quietly", built.stderr):
        ran = subprocess.run(runner + [tests, "--color", "never"], capture_output=True, text=True, timeout=TIMEOUT)
        c.check(ran.returncode == 0 and "test tests::greets_the_world ... ok" in ran.stdout,
                "hello's #[vornic_rt::test] passes", ran.stdout + ran.stderr)
    return c.finish()


# ---- Windows ------------------------------------------------------------------------

# What a DLL may import: Windows itself and its C runtime, nothing of the
# compiler's own runtime (libstdc++, libgcc_s_seh, libwinpthread).
SYSTEM_DLLS = re.compile(r"(kernel32|msvcrt|ucrtbase|ntdll|advapi32|user32|ws2_32|bcrypt|api-ms-win-[\w-]+)\.dll",
                         re.IGNORECASE)
IMAGE_SCN_READ_ONLY_DATA = 0x40000040  # initialised data, readable


def read_id(metadata_dir):
    with open(os.path.join(metadata_dir, "crate_id.txt"), encoding="utf-8") as f:
        return f.read().strip()


def cmd_dll(args):
    c = Checks()
    crate_id = read_id(args.metadata_dir)
    with open(os.path.join(args.metadata_dir, "metadata.bin"), "rb") as f:
        metadata = f.read()
    headers = subprocess.run([args.objdump, "-h", "-w", args.library], capture_output=True, text=True,
                             check=True).stdout
    private = subprocess.run([args.objdump, "-p", args.library], capture_output=True, text=True,
                             check=True).stdout
    c.check("pei-x86-64" in headers, "the library is a 64-bit PE image", headers[:200])

    # .rustc: found by its exact name, read-only initialised data, the metadata's bytes.
    m = re.search(r"^\s*\d+\s+\.rustc\s+([0-9a-f]+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)", headers, re.MULTILINE)
    if c.check(m is not None, "the library has a .rustc section", headers):
        size, offset = int(m.group(1), 16), int(m.group(2), 16)
        with open(args.library, "rb") as f:
            f.seek(offset)
            data = f.read(size)
        # The file section is padded to the file alignment.
        c.check(data[:len(metadata)] == metadata and size >= len(metadata),
                f".rustc holds the {len(metadata)} bytes of metadata", f"{size} bytes at {offset:#x}")
        flags = section_characteristics(args.library, ".rustc")
        c.check(flags is not None and flags & 0xFFFFFFFF & ~0x00F00000 == IMAGE_SCN_READ_ONLY_DATA,
                ".rustc is read-only initialised data (0x40000040)", f"characteristics {flags!r}")

    # Each export at the address of what it names: the header in read-only
    # data, the metadata at the start of .rustc.
    base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", private, re.MULTILINE).group(1), 16)
    spans = {name: (int(vma, 16) - base, int(size, 16)) for name, size, vma in
             re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)", headers, re.MULTILINE)}
    rvas = [int(r, 16) for r in re.findall(r"\+base\[\s*\d+\]\s+([0-9a-f]+) Export RVA", private)]
    where = sorted(next((n for n, (start, size) in spans.items() if start <= r < start + size), "nowhere")
                   for r in rvas)
    c.check(where == [".rdata", ".rustc"] and spans[".rustc"][0] in rvas,
            "the exports point at the header in .rdata and at the start of .rustc",
            f"export RVAs {[hex(r) for r in rvas]} lie in {where}")
    exports = export_names(private)
    expected = {f"__rustc_proc_macro_decls_{crate_id}__", f"rust_metadata_vornic_macros_{crate_id}"}
    c.check(exports == expected, "the DLL exports exactly the table header and the metadata",
            f"exports: {sorted(exports)}")
    imports = re.findall(r"^\s*DLL Name:\s*(\S+)", private, re.MULTILINE)
    c.check(bool(imports) and all(SYSTEM_DLLS.fullmatch(d) for d in imports),
            "the DLL imports system DLLs only", f"imports: {imports}")
    return c.finish()


def export_names(private):
    """Names of the export table, from `objdump -p`."""
    names = set()
    in_table = False
    for line in private.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_table = True
            continue
        if in_table:
            m = re.match(r"^\s*\[\s*\d+\]\s+(\S+)", line)
            if not m:
                break
            names.add(m.group(1))
    return names


def section_characteristics(path, name):
    """The characteristics of a PE section, read off the section table."""
    with open(path, "rb") as f:
        data = f.read()
    pe = int.from_bytes(data[0x3C:0x40], "little")
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    count = int.from_bytes(data[pe + 6:pe + 8], "little")
    optional_size = int.from_bytes(data[pe + 20:pe + 22], "little")
    table = pe + 24 + optional_size
    for i in range(count):
        entry = data[table + 40 * i:table + 40 * (i + 1)]
        if entry[:8].rstrip(b"\0") == name.encode():
            return int.from_bytes(entry[36:40], "little")
    return None


# ---- macOS --------------------------------------------------------------------------

def cmd_macos(args):
    c = Checks()
    work = args.work
    os.makedirs(work, exist_ok=True)
    meta_dir = os.path.join(work, "metadata")
    made = subprocess.run(["cmake", f"-DRUSTC={args.rustc}", f"-DSTUB={args.source_dir}/src/lib/stub.rs",
                           f"-DDIR={meta_dir}", "-DFORMAT=macho", f"-DOBJCOPY={args.objcopy}", f"-DNM={args.nm}",
                           "-P", os.path.join(args.source_dir, "cmake", "make_metadata.cmake")],
                          capture_output=True, text=True, timeout=TIMEOUT)
    if not c.check(made.returncode == 0, "the metadata object is written for Mach-O", made.stdout + made.stderr):
        return c.finish()
    crate_id = read_id(meta_dir)
    with open(os.path.join(meta_dir, "metadata.bin"), "rb") as f:
        metadata = f.read()
    expected = {f"___rustc_proc_macro_decls_{crate_id}__", f"_rust_metadata_vornic_macros_{crate_id}"}
    for arch in ("arm64", "x86_64"):
        target = f"{arch}-apple-macos11"
        objects = []
        for source in (os.path.join(meta_dir, "metadata.S"), os.path.join(HERE, "macos_decls.c")):
            obj = os.path.join(work, f"{os.path.basename(source)}.{arch}.o")
            cc = subprocess.run([args.clang, "-target", target, "-O1", "-fvisibility=hidden", "-c", source,
                                 "-o", obj], capture_output=True, text=True, timeout=TIMEOUT)
            c.check(cc.returncode == 0, f"{arch}: {os.path.basename(source)} compiles", cc.stderr)
            objects.append(obj)
        dylib = os.path.join(work, f"libvornic_macros.{arch}.dylib")
        # rustc's link on macOS: a dynamic library, dead code stripped, the
        # exports listed; the header named by an alias as --defsym does elsewhere.
        link = subprocess.run([args.ld64, "-arch", arch, "-dylib", "-platform_version", "macos", "11.0", "11.0",
                               "-install_name", "@rpath/libvornic_macros.dylib", "-dead_strip",
                               f"@{os.path.join(meta_dir, 'link.rsp')}", *objects, "-o", dylib],
                              capture_output=True, text=True, timeout=TIMEOUT)
        if not c.check(link.returncode == 0, f"{arch}: ld64.lld links the dylib", link.stderr):
            continue
        filetype, sections, exports = read_macho(dylib)
        c.check(filetype == MH_DYLIB, f"{arch}: the file is a dylib", f"file type {filetype}")
        c.check(sections.get(("__DATA", ".rustc")) == metadata, f"{arch}: __DATA,.rustc holds the metadata",
                f"sections: {sorted(sections)}")
        c.check(exports == expected, f"{arch}: exactly the two exports, with their leading _",
                f"exports: {sorted(exports)}")
    return c.finish()


MH_DYLIB = 6
LC_SEGMENT_64 = 0x19
LC_SYMTAB = 0x2
N_EXT, N_PEXT, N_TYPE, N_SECT = 0x01, 0x10, 0x0E, 0x0E


def read_macho(path):
    """File type, {(segment, section): bytes} and the exported names of a 64-bit Mach-O file."""
    with open(path, "rb") as f:
        data = f.read()
    magic, _cpu, _sub, filetype, ncmds = struct.unpack_from("<IiiII", data, 0)
    if magic != 0xFEEDFACF:
        return None, {}, set()
    sections, exports = {}, set()
    at = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, at)
        if cmd == LC_SEGMENT_64:
            nsects, = struct.unpack_from("<I", data, at + 64)
            for i in range(nsects):
                s = at + 72 + 80 * i
                sect = data[s:s + 16].rstrip(b"\0").decode()
                seg = data[s + 16:s + 32].rstrip(b"\0").decode()
                _addr, length, offset = struct.unpack_from("<QQI", data, s + 32)
                sections[(seg, sect)] = data[offset:offset + length]
        elif cmd == LC_SYMTAB:
            symoff, nsyms, stroff, _strsize = struct.unpack_from("<IIII", data, at + 8)
            for i in range(nsyms):
                strx, ntype, _nsect, _desc, _value = struct.unpack_from("<IBBHQ", data, symoff + 16 * i)
                if ntype & N_EXT and not ntype & N_PEXT and ntype & N_TYPE == N_SECT:
                    end = data.index(b"\0", stroff + strx)
                    exports.add(data[stroff + strx:end].decode())
        at += size
    return filetype, sections, exports


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command_name", required=True)
    p = sub.add_parser("run")
    p.add_argument("--record", required=True)
    p.add_argument("command", nargs="+")
    p = sub.add_parser("skip")
    p.add_argument("--record", required=True)
    p.add_argument("--reason", required=True)
    p = sub.add_parser("summary")
    p.add_argument("dir")
    p = sub.add_parser("hello")
    for name in ("--rustc", "--runner", "--plugin", "--source-dir", "--work"):
        p.add_argument(name, required=True)
    p = sub.add_parser("dll")
    for name in ("--objdump", "--library", "--metadata-dir"):
        p.add_argument(name, required=True)
    p = sub.add_parser("macos")
    for name in ("--ld64", "--clang", "--rustc", "--objcopy", "--nm", "--source-dir", "--work"):
        p.add_argument(name, required=True)
    args = parser.parse_args()
    return {"run": cmd_run, "skip": cmd_skip, "summary": cmd_summary, "hello": cmd_hello, "dll": cmd_dll,
            "macos": cmd_macos}[args.command_name](args)


if __name__ == "__main__":
    sys.exit(main())
