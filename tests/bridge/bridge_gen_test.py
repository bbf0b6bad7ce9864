#!/usr/bin/env python3
"""Tests of tools/bridge_gen, the writer of the per-release bridge tables.

  bridge_gen_test.py reproduce --gen EXE --release X.Y --source DIR --tables DIR
      Generates the table of release X.Y from the bridge source in DIR (plain
      rust-src files or rustdoc's HTML pages) and compares it, byte for byte,
      with the checked-in DIR/rustc_X_Y.hpp.

  bridge_gen_test.py refuses --gen EXE --source DIR...
      Takes the first of the sources that exists of each form (methods one by
      one, or grouped by handle type as in 1.85), as plain files, and checks
      that the generator reads it, then that it refuses each of a table of
      changes to it, one at a time, naming what it does not understand.

  bridge_gen_test.py unknown-release --gen EXE --rustc R --tables DIR --source-dir ROOT
      Configures and builds the plug-in for R with R's checked-in table
      withheld, so the build reads R's own bridge source (rust-src), and runs
      the end-to-end suites with that plug-in.

A source, table or rustc that is not there makes the test print `skipped:`
and exit 77. Prints one line per check and, last, `N passed, M failed`.
"""

import argparse
import difflib
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402
from wording import rustc_release  # noqa: E402

SKIPPED = 77
FILES = ["mod.rs", "client.rs", "rpc.rs", "buffer.rs", "closure.rs", "handle.rs", "symbol.rs"]

# Changes to a bridge whose methods are listed one by one (1.86 and later):
# (what is changed, file, text replaced, replacement, what the refusal names)
FLAT_CHANGES = [
    ("a delimiter tag moved", "mod.rs",
     "enum Delimiter {\n        Parenthesis,\n        Brace,", "enum Delimiter {\n        Brace,\n        Parenthesis,",
     "the encoding of Delimiter"),
    ("a group's fields encoded in another order", "mod.rs",
     "struct Group<TokenStream, Span> { delimiter, stream, span }",
     "struct Group<TokenStream, Span> { stream, delimiter, span }", "the encoding of Group"),
    ("a punct's character widened", "mod.rs", "pub ch: u8,", "pub ch: char,", "the fields of Punct"),
    ("with_api! takes other arguments", "mod.rs",
     "($m:ident, $TokenStream: path, $Span: path, $Symbol: path)",
     "($m:ident, $TokenStream: path, $Span: path, $Symbol: path, $Extra: path)", "with_api!: unknown arguments"),
    ("a request the client makes answers differently", "mod.rs",
     "fn ts_from_str(src: &str) -> Result<$TokenStream, String>;",
     "fn ts_from_str(src: &str) -> Option<$TokenStream>;", "the client cannot speak ts_from_str"),
    ("a request the client makes is gone", "mod.rs",
     "fn ts_clone(stream: &$TokenStream) -> $TokenStream;", "", "the bridge has no method ts_clone"),
    ("a method's name travels with the request", "client.rs",
     "ApiTags::$method.encode(&mut buf, &mut ());", "stringify!($method).encode(&mut buf, &mut ());",
     "define_client_side!"),
    ("arguments encoded last to first", "client.rs",
     "$($arg.encode(&mut buf, &mut ());)*", "reverse_encode!(buf; $($arg),*);", "define_client_side!"),
    ("a handle counter widened", "client.rs", "pub(super) span: AtomicU32,", "pub(super) span: AtomicU64,",
     "HandleCounters: a counter that is not an AtomicU32"),
    ("the buffer gains a field", "buffer.rs", "    capacity: usize,\n", "    capacity: usize,\n    extra: usize,\n",
     "the fields of Buffer"),
    ("a panic message encoded as a string", "rpc.rs", "self.as_str().encode(w, s);", "self.as_str().unwrap_or(\"\").encode(w, s);",
     "the compound encodings"),
    ("big-endian scalars", "rpc.rs", "w.extend_from_array(&self.to_le_bytes());",
     "w.extend_from_array(&self.to_be_bytes());", "the scalar encodings"),
    ("the inputs in another order", "client.rs", "<(ExpnGlobals<Span>, A)>::decode(reader, &mut ())",
     "<(A, ExpnGlobals<Span>)>::decode(reader, &mut ())", "run_client"),
]

# Changes to a bridge whose methods are grouped by handle type (1.85).
GROUPED_CHANGES = [
    ("arguments encoded first to last", "mod.rs",
     "reverse_encode!($writer; $($rest),*);\n        $first.encode(&mut $writer, &mut ());",
     "$first.encode(&mut $writer, &mut ());\n        reverse_encode!($writer; $($rest),*);", "reverse_encode!"),
    ("a request names its method alone", "client.rs",
     "api_tags::Method::$name(api_tags::$name::$method).encode(&mut buf, &mut ());",
     "api_tags::$name::$method.encode(&mut buf, &mut ());", "define_client_side!"),
    ("an interned handle counter widened", "client.rs", "$(pub(super) $ity: AtomicU32,)*",
     "$(pub(super) $ity: AtomicU64,)*", "define_client_handles!"),
    ("a request the client makes answers differently", "mod.rs",
     "fn from_str(src: &str) -> $S::TokenStream;", "fn from_str(src: &str) -> Result<$S::TokenStream, ()>;",
     "the client cannot speak TokenStream::from_str"),
    ("a group of another shape", "mod.rs", "            Symbol {\n", "            Symbol: {\n",
     "with_api!: expected `Group { ... }`"),
]


def bridge_dir(source):
    for sub in ("", "bridge", "src/bridge", "library/proc_macro/src/bridge"):
        d = os.path.join(source, sub)
        if os.path.isfile(os.path.join(d, "mod.rs")) or os.path.isfile(os.path.join(d, "mod.rs.html")):
            return d
    return None


def plain_text(path):
    """A source file's text, from the file itself or from rustdoc's page of it."""
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            return f.read()
    with open(path + ".html", encoding="utf-8") as f:
        page = f.read()
    code = re.search(r'<pre class="rust"><code>(.*?)</code></pre>', page, re.S).group(1)
    code = re.sub(r"<a [^>]*data-nosnippet[^>]*>.*?</a>", "", code)
    return html.unescape(re.sub(r"<[^>]+>", "", code))


def generate(gen, source, release, out):
    return subprocess.run([gen, "generate", "--source", source, "--release", release, "--out", out],
                          capture_output=True, text=True, timeout=60)


def reproduce(args):
    if not bridge_dir(args.source):
        print(f"skipped: no bridge source at {args.source}")
        return SKIPPED
    release = args.release
    table = os.path.join(args.tables, "rustc_" + release.replace(".", "_") + ".hpp")
    checks = Checks()
    work = tempfile.mkdtemp(prefix="vornic-bridge-gen-")
    try:
        out = os.path.join(work, "table.hpp")
        proc = generate(args.gen, args.source, release, out)
        if proc.returncode != 0:
            checks.report(f"the generator reads the bridge of rustc {release} in {args.source}", proc.stderr.strip())
        elif not os.path.isfile(table):
            checks.report(f"a table is checked in for rustc {release}", f"{table} not found")
        else:
            with open(out, encoding="utf-8") as f:
                made = f.read()
            with open(table, encoding="utf-8") as f:
                kept = f.read()
            checks.report(f"the table generated from {args.source} is the checked-in {os.path.basename(table)}",
                          None if made == kept else "they differ:\n" + diff(kept, made))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


def diff(a, b):
    return "".join(difflib.unified_diff(a.splitlines(True), b.splitlines(True), "checked in", "generated"))


def refuses(args):
    """The first flat and the first grouped source found, each with its changes."""
    sources = {}
    for d in filter(None, map(bridge_dir, args.source)):
        grouped = "$S:ident, $self:ident, $m:ident" in plain_text(os.path.join(d, "mod.rs"))
        sources.setdefault(grouped, d)
    if not sources:
        print(f"skipped: none of these bridge sources exists: {', '.join(args.source)}")
        return SKIPPED
    checks = Checks()
    work = tempfile.mkdtemp(prefix="vornic-bridge-gen-")
    try:
        for grouped, found in sorted(sources.items()):
            print(f"source: {found}")
            refuses_changes(checks, args.gen, work, found, GROUPED_CHANGES if grouped else FLAT_CHANGES)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish(checks)


def refuses_changes(checks, gen, work, found, changes):
    texts = {name: plain_text(os.path.join(found, name)) for name in FILES}

    def attempt(files):
        tree = tempfile.mkdtemp(dir=work)
        for name, text in files.items():
            with open(os.path.join(tree, name), "w", encoding="utf-8") as f:
                f.write(text)
        return generate(gen, tree, "1.0", os.path.join(tree, "table.hpp"))

    proc = attempt(texts)
    checks.report(f"{found} is read", None if proc.returncode == 0 else proc.stderr.strip())
    for what, name, old, new, named in changes:
        if texts[name].count(old) != 1:
            checks.report(f"refused: {what}", f"{name} does not hold {old!r} exactly once")
            continue
        proc = attempt(dict(texts, **{name: texts[name].replace(old, new)}))
        if proc.returncode == 0:
            problem = "the generator wrote a table"
        elif proc.returncode != 1 or not proc.stderr.startswith("vornic_macros: "):
            problem = f"exit status {proc.returncode}, not a refusal:\n{proc.stderr.strip()}"
        elif named not in proc.stderr:
            problem = f"the refusal does not name {named!r}:\n{proc.stderr.strip()}"
        else:
            problem = None
        checks.report(f"refused: {what}", problem, proc.stderr.strip())


def unknown_release(args):
    if not os.path.isfile(args.rustc):
        print(f"skipped: {args.rustc} is not installed (tools/install-debian-rustc.sh, as root)")
        return SKIPPED
    release = rustc_release(args.rustc)
    sysroot = subprocess.run([args.rustc, "--print", "sysroot"], capture_output=True, text=True,
                             check=True).stdout.strip()
    own = os.path.join(sysroot, "lib", "rustlib", "src", "rust", "library", "proc_macro")
    if not bridge_dir(own):
        print(f"skipped: rustc {release} has no bridge source at {own}")
        return SKIPPED
    name = "rustc_" + release.replace(".", "_") + ".hpp"
    checks = Checks()
    work = tempfile.mkdtemp(prefix="vornic-unknown-release-")
    try:
        tables = os.path.join(work, "tables")
        os.makedirs(tables)
        for table in os.listdir(args.tables):
            if table != name:
                shutil.copy(os.path.join(args.tables, table), tables)
        build = os.path.join(work, "build")
        configure = subprocess.run(
            ["cmake", "-S", args.source_dir, "-B", build, f"-DVORNIC_RUSTC={args.rustc}",
             f"-DVORNIC_BRIDGE_TABLES={tables}", f"-DVORNIC_BRIDGE_GEN={args.gen}",
             "-DVORNIC_BUILD_TESTS=OFF", "-DVORNIC_BUILD_BENCH=OFF"],
            capture_output=True, text=True, timeout=300)
        said = f"table generated from {own}"
        checks.report(f"rustc {release} without its table: the build reads its bridge from rust-src",
                      None if configure.returncode == 0 and said in configure.stdout else
                      f"exit status {configure.returncode}, no `{said}`:\n{configure.stdout}{configure.stderr}")
        if configure.returncode != 0:
            return finish(checks)
        with open(os.path.join(build, "bridge_table", "vornic_bridge_table.hpp"), encoding="utf-8") as f:
            made = f.read()
        with open(os.path.join(args.tables, name), encoding="utf-8") as f:
            kept = f.read()
        checks.report("the table read from rust-src is the one checked in for that release",
                      None if made == kept else diff(kept, made))
        jobs = str(min(8, os.cpu_count() or 2))
        built = subprocess.run(["cmake", "--build", build, "--target", "vornic_macros", "-j", jobs],
                               capture_output=True, text=True, timeout=900)
        checks.report("the plug-in builds", None if built.returncode == 0 else built.stdout[-4000:] + built.stderr)
        if built.returncode != 0:
            return finish(checks)
        plugin = os.path.join(build, "libvornic_macros.so")
        for suite in ("tests/e2e/run_e2e.py", "tests/e2e/expanded/run_expanded.py"):
            proc = subprocess.run(["python3", os.path.join(args.source_dir, suite), "--plugin", plugin,
                                   "--rustc", args.rustc, "--source-dir", args.source_dir],
                                  capture_output=True, text=True, timeout=900)
            last = proc.stdout.strip().splitlines()[-1:] or [""]
            checks.report(f"{suite} with that plug-in", None if proc.returncode == 0 else proc.stdout + proc.stderr,
                          last[0])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish(checks)


def finish(checks):
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    p = sub.add_parser("reproduce")
    p.add_argument("--gen", required=True)
    p.add_argument("--release", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--tables", required=True)
    p = sub.add_parser("refuses")
    p.add_argument("--gen", required=True)
    p.add_argument("--source", required=True, action="append")
    p = sub.add_parser("unknown-release")
    p.add_argument("--gen", required=True)
    p.add_argument("--rustc", required=True)
    p.add_argument("--tables", required=True)
    p.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    return {"reproduce": reproduce, "refuses": refuses, "unknown-release": unknown_release}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
