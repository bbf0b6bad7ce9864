#!/usr/bin/env python3
"""What one expansion costs the compiler, in instructions.

rustc expands a generated crate of N `#[...::test]` functions under
callgrind (`--test -Zunpretty=expanded`, allowed on a stable compiler by
RUSTC_BOOTSTRAP=1, so nothing past expansion runs). The same crate written
out by hand as the expansion reads is counted too; the difference, divided
by N, is what one call of the macro costs: loading the library, the call,
every request the compiler answers and the macro's own work.

Variants:
  floor     a passthrough plug-in (bench/passthrough.cpp): the same library
            frame, returning the item untouched; its twin is the item itself
  ours      libvornic_macros.so
  async-std async-std's attributes (`async_attributes::test`)
  tokio     tokio's macros (`tokio_macros::test`)

The peers come from Debian's crate registry (/usr/share/cargo/registry;
`apt-get install librust-async-attributes-dev librust-tokio-macros-dev`) and
are built here with cargo, offline.

Then growth with the body: one function whose body holds S statements, for
each S of --growth, ours minus its twin minus the floor's difference, per
top-level tree of the body.

  python3 bench/expansion_cost.py --build-dir build-test
  python3 bench/expansion_cost.py --build-dir build-test --growth 10,1000,100000
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

REGISTRY = "/usr/share/cargo/registry"

# A body of ten statements: the top-level trees it holds are counted below.
STATEMENTS = [
    "let a{k} = [1u32, 2, 3];",
    "let s{k}: u32 = a{k}.iter().sum();",
    "assert_eq!(s{k}, 6);",
    "let t{k} = (s{k}, \"six\");",
    "if t{k}.0 > 5 {{ println!(\"{{}}\", t{k}.1); }}",
    "let mut n{k} = 0;",
    "for x in a{k} {{ n{k} += x; }}",
    "let f{k} = |y: u32| y * 2;",
    "assert!(f{k}(n{k}) == 12, \"doubled\");",
    "core::hint::black_box(f{k});",
]


def statements(count, k=""):
    # Each run of ten statements shares its names, so that they resolve.
    n = len(STATEMENTS)
    return [STATEMENTS[i % n].format(k=f"{k}_{i // n}") for i in range(count)]


def top_level_trees(stmts):
    """Top-level trees of a body made of these statements (groups count once)."""
    total = 0
    for s in stmts:
        depth = 0
        i = 0
        while i < len(s):
            c = s[i]
            if c.isspace():
                i += 1
                continue
            if c == '"':
                j = s.index('"', i + 1)
                if depth == 0:
                    total += 1
                i = j + 1
                continue
            if c in "([{":
                if depth == 0:
                    total += 1
                depth += 1
                i += 1
                continue
            if c in ")]}":
                depth -= 1
                i += 1
                continue
            if c.isalnum() or c == "_":
                j = i
                while j < len(s) and (s[j].isalnum() or s[j] == "_"):
                    j += 1
                if depth == 0:
                    total += 1
                i = j
                continue
            if depth == 0:
                total += 1
            i += 1
    return total


# rustc resolves names before it prints the expanded crate, so the paths the
# peers' expansions name must exist; these stand in for their runtimes.
ASYNC_STD_STUB = """mod async_std { pub mod task {
    pub fn block_on<F: core::future::Future>(_: F) {}
} }"""
TOKIO_STUB = """mod tokio { pub mod runtime {
    pub struct Builder; pub struct Runtime;
    impl Builder {
        pub fn new_current_thread() -> Builder { Builder }
        pub fn enable_all(&mut self) -> &mut Builder { self }
        pub fn build(&mut self) -> Result<Runtime, ()> { Ok(Runtime) }
    }
    impl Runtime { pub fn block_on<F: core::future::Future>(&self, _: F) {} }
} }"""


class Variant:
    def __init__(self, name, prelude, attribute, twin):
        self.name = name
        self.prelude = prelude
        self.attribute = attribute
        self.twin = twin  # (name, body) -> the function as its expansion reads

    def source(self, functions):
        parts = [self.prelude]
        for name, body in functions:
            parts.append(f"{self.attribute}\nasync fn {name}() {{\n    {body}\n}}\n")
        return "\n".join(parts)

    def twin_source(self, functions):
        return "\n".join([self.prelude] + [self.twin(name, body) for name, body in functions])


VARIANTS = {
    "floor": Variant("floor", "extern crate vornic_rt;", "#[vornic_rt::test]",
                     lambda n, b: f"async fn {n}() {{\n    {b}\n}}\n"),
    "ours": Variant("ours", "extern crate vornic_rt;", "#[vornic_rt::test]",
                    lambda n, b: f"#[::core::prelude::v1::test]\nfn {n}() {{ <::vornic_rt::System>::new()"
                                 f".block_on(async {{\n    {b}\n}}) }}\n"),
    "async-std": Variant("async-std", "extern crate async_attributes;\n" + ASYNC_STD_STUB, "#[async_attributes::test]",
                         lambda n, b: f"#[::core::prelude::v1::test]\nfn {n}() {{ async_std::task::block_on("
                                      f"async {{ {{\n    {b}\n}} }}) }}\n"),
    "tokio": Variant("tokio", "extern crate tokio_macros;\n" + TOKIO_STUB, "#[tokio_macros::test]",
                     lambda n, b: f"#[::core::prelude::v1::test]\nfn {n}() {{ let body = async {{\n    {b}\n}};\n"
                                  "#[allow(clippy::expect_used)]\ntokio::runtime::Builder::new_current_thread()"
                                  ".enable_all().build().expect(\"Failed building the Runtime\")"
                                  ".block_on(body); }\n"),
}


def real_rustc(rustc):
    out = subprocess.run([rustc, "--print", "sysroot"], capture_output=True, text=True, check=True).stdout.strip()
    candidate = os.path.join(out, "bin", "rustc")
    return candidate if os.path.isfile(candidate) else rustc


def build_runtime(rustc, plugin, source_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    shutil.copy(plugin, os.path.join(out_dir, "libvornic_macros.so"))
    subprocess.run([rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", "vornic_rt",
                    "--extern", f"vornic_macros={os.path.join(out_dir, 'libvornic_macros.so')}",
                    os.path.join(source_dir, "examples", "vornic_rt", "src", "lib.rs"),
                    "-o", os.path.join(out_dir, "libvornic_rt.rlib")], check=True)
    return ["--extern", f"vornic_rt={os.path.join(out_dir, 'libvornic_rt.rlib')}", "-L", f"dependency={out_dir}"]


def build_peers(rustc, work):
    """Builds the peers' proc-macro libraries with cargo from Debian's registry."""
    missing = [c for c in ("async-attributes", "tokio-macros")
               if not any(d.startswith(c + "-") for d in os.listdir(REGISTRY))] if os.path.isdir(REGISTRY) else ["all"]
    if missing:
        return None, f"Debian's registry lacks {', '.join(missing)}"
    crate = os.path.join(work, "peers")
    os.makedirs(os.path.join(crate, "src"), exist_ok=True)
    os.makedirs(os.path.join(crate, ".cargo"), exist_ok=True)
    with open(os.path.join(crate, "Cargo.toml"), "w") as f:
        f.write('[package]\nname = "peers"\nversion = "0.0.0"\nedition = "2021"\n\n'
                '[dependencies]\nasync-attributes = "1"\ntokio-macros = "1"\n')
    with open(os.path.join(crate, "src", "lib.rs"), "w") as f:
        f.write("")
    with open(os.path.join(crate, ".cargo", "config.toml"), "w") as f:
        f.write(f'[source.crates-io]\nreplace-with = "debian"\n[source.debian]\ndirectory = "{REGISTRY}"\n')
    env = dict(os.environ, RUSTC=rustc, CARGO_TARGET_DIR=os.path.join(work, "peers-target"))
    proc = subprocess.run(["cargo", "build", "--offline", "--release", "--message-format=json"], cwd=crate,
                          capture_output=True, text=True, env=env)
    if proc.returncode != 0:
        return None, "cargo could not build the peers:\n" + proc.stderr
    libs = {}
    for line in proc.stdout.splitlines():
        if not line.startswith("{"):
            continue
        msg = json.loads(line)
        if msg.get("reason") == "compiler-artifact" and "proc-macro" in msg["target"]["kind"]:
            libs[msg["target"]["name"]] = [f for f in msg["filenames"] if f.endswith(".so")][0]
    return {
        "async-std": ["--extern", f"async_attributes={libs['async_attributes']}"],
        "tokio": ["--extern", f"tokio_macros={libs['tokio_macros']}"],
    }, ""


def instructions(rustc, extern_args, source_text, work, tag):
    src = os.path.join(work, tag + ".rs")
    with open(src, "w") as f:
        f.write(source_text)
    out = os.path.join(work, tag + ".callgrind")
    cmd = ["valgrind", "-q", "--tool=callgrind", f"--callgrind-out-file={out}", rustc, "--edition", "2021", "--test",
           "--crate-type", "lib", "--crate-name", tag.replace("-", "_"), "-Zunpretty=expanded"] + extern_args + [src]
    proc = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, RUSTC_BOOTSTRAP="1"))
    if proc.returncode != 0 or "error" in proc.stderr:
        raise RuntimeError(f"{tag}: rustc failed:\n{proc.stderr[-3000:]}")
    if "compile_error" in proc.stdout:
        raise RuntimeError(f"{tag}: the expansion holds a compile_error")
    with open(out) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError(f"{tag}: no totals in {out}")


def difference(rustc, args, variant, functions, work, tag, pool):
    used = pool.submit(instructions, rustc, args, variant.source(functions), work, tag)
    twin = pool.submit(instructions, rustc, args, variant.twin_source(functions), work, tag + "-twin")
    return used, twin


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", required=True, help="a CMake build with vornic_macros and vornic_passthrough")
    ap.add_argument("--rustc", default=os.environ.get("RUSTC", "rustc"))
    ap.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument("--functions", type=int, default=200)
    ap.add_argument("--body", type=int, default=10, help="statements in each function's body")
    ap.add_argument("--growth", default="10,1000", help="comma-separated statement counts, empty for none")
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()

    if shutil.which("valgrind") is None:
        sys.exit("expansion_cost: valgrind is needed (apt-get install valgrind)")
    rustc = real_rustc(args.rustc)
    plugin = os.path.join(args.build_dir, "libvornic_macros.so")
    floor_plugin = os.path.join(args.build_dir, "bench", "passthrough", "libvornic_macros.so")
    for p in (plugin, floor_plugin):
        if not os.path.isfile(p):
            sys.exit(f"expansion_cost: {p} is missing; build the targets vornic_macros and vornic_passthrough")

    work = tempfile.mkdtemp(prefix="vornic-cost-")
    try:
        externs = {
            "ours": build_runtime(rustc, plugin, args.source_dir, os.path.join(work, "ours")),
            "floor": build_runtime(rustc, floor_plugin, args.source_dir, os.path.join(work, "floor")),
        }
        peer_note = "skipped (--no-peers)"
        if not args.no_peers:
            peers, peer_note = build_peers(rustc, work)
            if peers:
                externs.update(peers)
        version = subprocess.run([rustc, "-V"], capture_output=True, text=True).stdout.strip()
        print(f"{version}; {args.functions} functions of {args.body} statements "
              f"({top_level_trees(statements(args.body))} top-level trees each)")

        functions = [(f"t{i}", "\n    ".join(statements(args.body, i))) for i in range(args.functions)]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            pending = {name: difference(rustc, externs[name], VARIANTS[name], functions, work, name, pool)
                       for name in VARIANTS if name in externs}
            growth = {}
            for s in [int(x) for x in args.growth.split(",") if x]:
                one = [("t", "\n    ".join(statements(s)))]
                growth[s] = {name: difference(rustc, externs[name], VARIANTS[name], one, work, f"{name}-{s}", pool)
                             for name in ("ours", "floor")}
            per_call = {name: (u.result() - t.result()) / args.functions for name, (u, t) in pending.items()}

            floor = per_call["floor"]
            print(f"\n{'variant':<10} {'per expansion':>14} {'vs floor':>9}")
            for name, cost in per_call.items():
                print(f"{name:<10} {cost / 1000:>12.1f} k {cost / floor:>8.2f}x")
            if not peers_present(externs):
                print(f"peers: {peer_note}")

            if growth:
                print(f"\n{'statements':>10} {'trees':>8} {'ours - floor':>14} {'per tree':>10}")
            for s, runs in growth.items():
                ours = runs["ours"][0].result() - runs["ours"][1].result()
                fl = runs["floor"][0].result() - runs["floor"][1].result()
                trees = top_level_trees(statements(s))
                print(f"{s:>10} {trees:>8} {(ours - fl) / 1000:>12.1f} k {(ours - fl) / trees:>10.0f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def peers_present(externs):
    return "async-std" in externs and "tokio" in externs


if __name__ == "__main__":
    main()
