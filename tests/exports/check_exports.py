#!/usr/bin/env python3
"""Checks the built plug-in library from the outside.

  check_exports.py symbols      READELF LIBRARY CRATE_ID_FILE
  check_exports.py initializers READELF LIBRARY

symbols: the library defines exactly two dynamic symbols, both data objects,
  `__rustc_proc_macro_decls_<id>__` and `rust_metadata_vornic_macros_<id>`,
  with the crate id from CRATE_ID_FILE; it defines no function. The header is
  two words of the library's target (a pointer and a count): either a symbol
  of that size, or a linker alias (size 0) of one.

initializers: nothing of our own code runs at load. Every .init_array slot
  must resolve to one of ALLOWED_INITIALIZERS (read in the library's own word
  size and byte order, through RELA addends or REL slots), and the symbol table must hold
  no other `_GLOBAL__sub_I_` function: those are emitted for a translation
  unit with dynamic initialisation. There must be no .preinit_array or .ctors.
"""
import re
import struct
import subprocess
import sys

# What the toolchain itself runs at load, and nothing else.
ALLOWED_INITIALIZERS = {
    "frame_dummy",                     # C runtime (crtbegin.o)
    "_GLOBAL__sub_I_eh_alloc.cc",      # static libstdc++: emergency exception-allocation pool
    "_GLOBAL__sub_I_system_error.cc",  # static libstdc++: error categories
    "init_have_lse_atomics",           # static libgcc on aarch64: which atomic instructions the CPU has
}

SYMBOL_LINE = re.compile(
    r"^\s*\d+:\s+([0-9a-f]+)\s+(\d+|0x[0-9a-f]+)\s+(\w+)\s+(\w+)\s+(\w+)\s+(\S+)\s*(\S*)")


def readelf(tool, library, *options):
    return subprocess.run([tool, "-W", *options, library], check=True, capture_output=True,
                          text=True).stdout


def elf_layout(library):
    """(word size, struct byte-order prefix) of an ELF file."""
    with open(library, "rb") as f:
        ident = f.read(6)
    if ident[:4] != b"\x7fELF" or ident[4] not in (1, 2) or ident[5] not in (1, 2):
        raise SystemExit(f"{library} is not an ELF file")
    return (4 if ident[4] == 1 else 8), ("<" if ident[5] == 1 else ">")


def symbols(text):
    """(value, size, type, bind, visibility, section index, name) of every symbol line."""
    out = []
    for line in text.splitlines():
        m = SYMBOL_LINE.match(line)
        if m:
            name = m.group(7).split("@")[0]
            out.append((int(m.group(1), 16), m.group(2), m.group(3), m.group(4), m.group(5),
                        m.group(6), name))
    return out


def check_symbols(tool, library, id_file):
    problems = []
    with open(id_file) as f:
        crate_id = f.read().strip()
    if not re.fullmatch(r"[0-9a-f]{16}", crate_id):
        return [f"crate id file {id_file} holds {crate_id!r}, not 16 lowercase hex digits"]
    expected = {f"__rustc_proc_macro_decls_{crate_id}__", f"rust_metadata_vornic_macros_{crate_id}"}
    # Local entries (some targets' linkers list a section symbol) are no exports.
    defined = [s for s in symbols(readelf(tool, library, "--dyn-syms")) if s[5] != "UND" and s[3] != "LOCAL"]
    names = {s[6] for s in defined}
    for name in sorted(expected - names):
        problems.append(f"missing export {name}")
    for s in defined:
        value, size, kind, bind, vis, ndx, name = s
        if name not in expected:
            problems.append(f"unexpected export {name} ({kind} {bind})")
        elif kind != "OBJECT" or bind != "GLOBAL" or vis != "DEFAULT":
            problems.append(f"{name} is {kind} {bind} {vis}, expected OBJECT GLOBAL DEFAULT")
        if kind in ("FUNC", "IFUNC"):
            problems.append(f"exported function {name}")
    if len(defined) != len(names):
        problems.append("a dynamic symbol is defined twice")
    header = f"__rustc_proc_macro_decls_{crate_id}__"
    word, _ = elf_layout(library)
    sizes = {}  # address -> sizes of the symbols there
    for value, size, *_rest in symbols(readelf(tool, library, "-s")):
        sizes.setdefault(value, set()).add(int(size, 0))
    for s in defined:
        if s[6] != header:
            continue
        size = int(s[1], 0)
        if size == 0:  # an alias: the symbol it names has the size
            size = max(sizes.get(s[0], {0}))
        if size != 2 * word:
            problems.append(f"{header} is {size} bytes, expected {2 * word} (a pointer and a count)")
    return problems


def sections(tool, library):
    """name -> (address, size) of every section."""
    out = {}
    for line in readelf(tool, library, "-S").splitlines():
        m = re.match(r"^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m:
            out[m.group(1)] = (int(m.group(2), 16), int(m.group(3), 16))
    return out


def section_offset(tool, library, name):
    """The file offset of a section."""
    for line in readelf(tool, library, "-S").splitlines():
        m = re.match(r"^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m and m.group(1) == name:
            return int(m.group(2), 16)
    raise SystemExit(f"{library} has no {name} section")


def check_initializers(tool, library):
    problems = []
    secs = sections(tool, library)
    if ".symtab" not in secs:
        return ["the library has no .symtab (stripped?): its initializers cannot be named"]
    for forbidden in (".preinit_array", ".ctors"):
        if forbidden in secs:
            problems.append(f"the library has a {forbidden} section")

    functions = {}
    all_symbols = symbols(readelf(tool, library, "-s"))
    for value, size, kind, bind, vis, ndx, name in all_symbols:
        if kind == "FUNC" and ndx != "UND":
            functions.setdefault(value, set()).add(name)
        if name.startswith("_GLOBAL__sub_I_") and name not in ALLOWED_INITIALIZERS:
            problems.append(f"dynamic initialisation in our code: {name}")

    if ".init_array" in secs:
        word, order = elf_layout(library)
        start, size = secs[".init_array"]
        offset = section_offset(tool, library, ".init_array")
        with open(library, "rb") as f:
            f.seek(offset)
            raw = f.read(size)
        fmt = order + ("I" if word == 4 else "Q")
        # A REL relocation keeps its addend in the slot; a RELA one in itself.
        in_place = {start + i: struct.unpack_from(fmt, raw, i)[0] for i in range(0, size, word)}
        slots = {address: None for address in in_place}
        for line in readelf(tool, library, "-r").splitlines():
            m = re.match(r"^\s*([0-9a-f]+)\s+[0-9a-f]+\s+R_\w+_RELATIVE\b\s*(?:([0-9a-f]+))?", line)
            if m and int(m.group(1), 16) in slots:
                address = int(m.group(1), 16)
                slots[address] = int(m.group(2), 16) if m.group(2) else in_place[address]
        for slot, target in sorted(slots.items()):
            if target is None:
                problems.append(f".init_array slot {slot:#x} has no relative relocation to resolve")
                continue
            names = functions.get(target, set())
            if not names & ALLOWED_INITIALIZERS:
                shown = ", ".join(sorted(names)) or "an unnamed address"
                problems.append(f".init_array runs {shown} ({target:#x}) at load")
    return problems


def main(argv):
    if len(argv) >= 4 and argv[1] == "symbols":
        problems = check_symbols(argv[2], argv[3], argv[4] if len(argv) > 4 else "")
    elif len(argv) >= 4 and argv[1] == "initializers":
        problems = check_initializers(argv[2], argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for p in problems:
        print(p)
    if not problems:
        print(f"{argv[1]}: ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
