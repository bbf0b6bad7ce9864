#!/usr/bin/env python3
"""Which of the user's lints fire with the attribute, and which without it.

bodies.rs holds `async fn`s whose code sets off rustc's and clippy's lints,
each under a line `#[ATTRIBUTE]`. The file is compiled twice by the
toolchain's clippy-driver, in a 2024 crate, with clippy's default lints and
`-W clippy::pedantic -W clippy::nursery`: once with `#[vornic_rt::main]` on
that line, once with the line blank (the `async fn` as written, driven by
`block_on` from a function that calls them all). Every lint reported on the functions' own lines is
counted in each build, by lint and line; the table lists each lint whose
places differ, with the reason (REASONS) the difference stays.

    lint_table.py --rustc R --plugin P --source-dir S            print the table
    lint_table.py ... --check README.md                          the README's table must equal it

Exits 77 when the toolchain has no clippy-driver (skipped, not passed), 1 on
a difference from the README or on a lint that differs without a reason.
"""

import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77
BEGIN = "<!-- lint table: tests/e2e/lints/lint_table.py -->"
END = "<!-- end of lint table -->"
FN = re.compile(r"^(pub )?async fn (\w+)\(")

# Why each lint that differs does. None of these comes from the spans of the
# user's tokens, which are all the user's own; the function's new braces take
# the body's spans, so that clippy takes the function for the user's.
REASONS = {
    "clippy::unused_async":
        "the function is no longer `async`: the lint is about an `async fn` that never awaits",
    "clippy::must_use_candidate":
        "the function is no longer `async`: it returns its value, not a future (which is `#[must_use]` "
        "already); `#[must_use]` written on the `async fn` carries over",
    "clippy::needless_return":
        "clippy reads an `async` block's tail only when the block is the user's own; this one is the "
        "attribute's (`async` at the call site), since as the user's every body that only awaits a "
        "future would be linted as a `redundant_async_block`, which the user cannot mend. The one "
        "left is in a closure",
}


def toolchain_clippy(rustc):
    sysroot = subprocess.run([rustc, "--print", "sysroot"], capture_output=True, text=True, check=True).stdout.strip()
    driver = os.path.join(sysroot, "bin", "clippy-driver")
    return driver if os.path.isfile(driver) else None


def variant(source, attributed):
    """The library crate: the functions, then one that calls each of them."""
    names, lines = [], []
    for line in source.splitlines():
        if line == "#[ATTRIBUTE]":
            line = "#[vornic_rt::main]" if attributed else ""
        m = FN.match(line)
        if m:
            names.append(m.group(2))
        lines.append(line)
    last = len(lines)
    lines.append("pub fn call_all() {")
    for name in names:
        call = f"{name}()" if attributed else f"vornic_rt::System::new().block_on({name}())"
        lines.append(f"    let _ = {call};")
    lines.append("}")
    return "\n".join(lines) + "\n", last


def lints(driver, plugin, rt_dir, work, name, text, last):
    """{lint: [line, ...]} for the lints reported on lines 1..last."""
    path = os.path.join(work, name + ".rs")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    cmd = [driver, "--edition", "2024", "--crate-type", "lib", "--crate-name", name, "--error-format=json",
           "-W", "clippy::pedantic", "-W", "clippy::nursery", "--cap-lints", "warn",
           "--extern", f"vornic_rt={os.path.join(rt_dir, 'libvornic_rt.rlib')}",
           "--extern", f"vornic_macros={plugin}",
           "-L", f"dependency={rt_dir}", "-L", f"dependency={os.path.dirname(plugin)}",
           "--out-dir", os.path.join(work, name), path]
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    found = collections.defaultdict(list)
    errors = []
    for line in proc.stderr.splitlines():
        try:
            d = json.loads(line)
        except ValueError:
            continue
        if d.get("level") == "error":
            errors.append(d.get("rendered") or d.get("message"))
            continue
        code = (d.get("code") or {}).get("code")
        primary = [s for s in d.get("spans") or [] if s.get("is_primary")]
        if not code or not primary:
            continue
        at = primary[0]["line_start"]
        if primary[0]["file_name"].endswith(name + ".rs") and at <= last:
            found[code if "::" in code else f"rustc::{code}"].append(at)
    if proc.returncode != 0 or errors:
        raise RuntimeError(f"{name} did not compile:\n" + "\n".join(e or "" for e in errors))
    return found


def table(rows):
    out = ["| lint | places without the attribute | with it | why |", "| --- | --- | --- | --- |"]
    for lint, without, with_it, why in rows:
        out.append(f"| `{lint}` | {without} | {with_it} | {why} |")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rustc", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--check", help="a file whose lint table must equal the measured one")
    args = parser.parse_args()
    plugin = os.path.abspath(args.plugin)
    driver = toolchain_clippy(args.rustc)
    if driver is None:
        print(f"skipped: {args.rustc} has no clippy-driver")
        return SKIPPED
    with open(os.path.join(HERE, "bodies.rs"), encoding="utf-8") as f:
        source = f.read()
    with tempfile.TemporaryDirectory() as work:
        rt = subprocess.run([args.rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", "vornic_rt",
                             "--extern", f"vornic_macros={plugin}",
                             os.path.join(args.source_dir, "examples", "vornic_rt", "src", "lib.rs"),
                             "-o", os.path.join(work, "libvornic_rt.rlib")], capture_output=True, text=True)
        if rt.returncode != 0:
            print("compiling examples/vornic_rt failed:\n" + rt.stderr)
            return 1
        plain_text, last = variant(source, attributed=False)
        ours_text, _ = variant(source, attributed=True)
        plain = lints(driver, plugin, work, work, "plain", plain_text, last)
        ours = lints(driver, plugin, work, work, "ours", ours_text, last)

    rows, unexplained = [], []
    for lint in sorted(set(plain) | set(ours)):
        if sorted(plain.get(lint, [])) == sorted(ours.get(lint, [])):
            continue
        why = REASONS.get(lint)
        if why is None:
            unexplained.append(lint)
            why = "(no reason known)"
        rows.append((lint, len(plain.get(lint, [])), len(ours.get(lint, [])), why))
    same = sorted(lint for lint in set(plain) & set(ours) if sorted(plain[lint]) == sorted(ours[lint]))
    measured = table(rows)
    version = subprocess.run([driver, "--version"], capture_output=True, text=True).stdout.strip()
    print(f"{version}: {len(rows)} lints differ, {len(same)} fire alike: {', '.join(same)}")
    print(measured)
    status = 0
    if unexplained:
        print("lints that differ without a known reason: " + ", ".join(unexplained))
        status = 1
    if args.check:
        with open(args.check, encoding="utf-8") as f:
            text = f.read()
        if BEGIN not in text or END not in text:
            print(f"{args.check} has no lint table between {BEGIN} and {END}")
            return 1
        documented = text.split(BEGIN, 1)[1].split(END, 1)[0].strip()
        if documented != measured:
            print(f"the table in {args.check} differs from the measured one above:\n{documented}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
