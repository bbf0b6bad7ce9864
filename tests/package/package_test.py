#!/usr/bin/env python3
"""vornic_macros as a cargo package, tried with the real cargo as a user would.

  package_test.py user       the package in `cargo metadata`; the artifact cargo
                             builds (two exports, no Rust code); a user crate
                             outside the repository on the example runtime by
                             path: build (quiet), run, test, test --doc, doc,
                             check, clippy, build --release, a second build that
                             is Fresh; a two-member workspace
  package_test.py toolchain  the same user crate tested and run with one other
                             toolchain: --toolchain nightly (`cargo +nightly`)
                             or --toolchain /path/to/rustc (cargo with RUSTC=)
  package_test.py prebuilt   a prebuilt library (VORNIC_MACROS_LIB): --plugin,
                             built by CMake for --rustc, is taken as it is, also
                             as a path relative to where cargo starts, and with a
                             -B folder of the user's that holds an ld.bfd;
                             --other-plugin, built for another rustc, and files
                             of every ELF class and byte order whose metadata
                             names another rustc are refused naming both
  package_test.py setups     builds peers survive: a project under a path with a
                             comma, spaces and non-ASCII; RUSTFLAGS=-C
                             prefer-dynamic; no `c++` on PATH but `g++`
  package_test.py compilers  the cc crate's conventions: CXX and CXXFLAGS with and
                             without the target's suffix, HOST_CXX; cargo's
                             jobserver obeyed at -j1 and -j2, counted by a CXX
                             that logs each run; the build script on four units
                             under a fifo jobserver and under NUM_JOBS alone
  package_test.py sccache    sccache as RUSTC_WRAPPER: a second clean build takes
                             the C++ from its cache
  package_test.py linker     RUSTFLAGS=-C link-arg=-fuse-ld=mold, which then links
                             the plug-in; the link's arguments in response files
  package_test.py ld_path    clang with --ld-path to mold (RUSTFLAGS) and to
                             ld.lld (.cargo/config.toml); each links the plug-in
  package_test.py foreign    the cargo route with the rustc of another Linux
                             target that runs here (--toolchain, i686's) and its
                             C++ compiler (--cxx): cargo run; an ELF32 plug-in
  package_test.py lint       the build script under `cargo fmt --check` and
                             clippy with -D warnings
  package_test.py registry   `cargo package` of both crates: what the .crate
                             files hold; unpacked into a directory source that
                             replaces crates-io, a user project depending on
                             `vornic_rt = "=VERSION"` builds, runs and tests;
                             examples/hello runs under cargo as the README says
  package_test.py failures   builds that must fail, each with a message naming
                             the cause: no C++ compiler, a rustc whose bridge
                             the plug-in does not speak, -B folders that leave no
                             linker name for the plug-in's (named by the setting
                             they come from), and a linker that was put there
                             anyway

Prints one line per check and, last, `N passed, M failed, K skipped`; exits 1
on any failure, else 77 when any check was skipped, so that a skipped check is
never counted as passed.
"""

import argparse
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "docs"))
from checks import Checks  # noqa: E402
from registry import add_to_directory_source, replacing_crates_io  # noqa: E402
import rustdoc_test as docs  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "toolchain"))
from toolchain_test import rustc_section  # noqa: E402

TIMEOUT = 600
SKIPPED = 77

LIB_RS = """\
//! A user's crate on the example runtime.

/// The answer, computed on the runtime.
///
/// ```
/// #[vornic_rt::main]
/// async fn main() {
///     assert_eq!(user::answer().await, 42);
/// }
/// ```
pub async fn answer() -> u32 {
    vornic_rt::yield_now().await;
    42
}

#[cfg(test)]
mod tests {
    #[vornic_rt::test]
    async fn answers() {
        assert_eq!(super::answer().await, 42);
    }
}
"""
MAIN_RS = """\
#[vornic_rt::main]
async fn main() {
    println!("Hello world, the answer is {}", user::answer().await);
}
"""
GREETING = "Hello world, the answer is 42\n"
# What cargo itself prints on a good build; anything else is noise of ours.
CARGO_STATUS = re.compile(
    r"^\s*(Compiling|Checking|Documenting|Finished|Running|Fresh|Locking|Adding|Generated|Blocking|Doc-tests)\b")


class Skips(Checks):
    def __init__(self):
        super().__init__()
        self.skipped = 0

    def skip(self, name, reason):
        self.skipped += 1
        print(f"SKIP {name}: {reason}", flush=True)

    def summary(self):
        print(f"{self.passed} passed, {self.failed} failed, {self.skipped} skipped")
        if self.failed:
            return 1
        return SKIPPED if self.skipped else 0


class Cargo:
    """Runs cargo in a clean environment: no flags, target folder or plug-in of the caller's."""

    def __init__(self, cargo, rustc=None, toolchain=None):
        self.cargo, self.toolchain = cargo, toolchain
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("CARGO_", "RUSTC", "RUSTFLAGS", "RUSTDOC", "CXX", "HOST_CXX", "TARGET_CXX",
                                         "SCCACHE_"))
                    and k not in ("VORNIC_MACROS_LIB", "RUSTUP_TOOLCHAIN", "MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
        if "CARGO_HOME" in os.environ:
            self.env["CARGO_HOME"] = os.environ["CARGO_HOME"]
        self.env["CARGO_TERM_COLOR"] = "never"
        self.env["CARGO_NET_OFFLINE"] = "true"
        if rustc:
            self.env["RUSTC"] = rustc
            rustdoc = os.path.join(os.path.dirname(os.path.abspath(rustc)), "rustdoc")
            if os.path.isfile(rustdoc):
                self.env["RUSTDOC"] = rustdoc

    def __call__(self, cwd, *args, env=None, target=None):
        command = [self.cargo] + ([f"+{self.toolchain}"] if self.toolchain else []) + list(args)
        full_env = dict(self.env, **(env or {}))
        if target:
            full_env["CARGO_TARGET_DIR"] = target
        return subprocess.run(command, cwd=cwd, env=full_env, capture_output=True, text=True, timeout=TIMEOUT)


def output_of(proc):
    return f"exit status {proc.returncode}\n{proc.stdout}{proc.stderr}".rstrip()


def failed(proc):
    return None if proc.returncode == 0 else output_of(proc)


def greeted(proc):
    """None when `cargo run` printed the greeting (its last line, after any JSON), else what went wrong."""
    if proc.returncode != 0:
        return output_of(proc)
    return None if proc.stdout.splitlines()[-1:] == [GREETING.strip()] else f"printed {proc.stdout!r}"


def host_triple(rustc, env):
    out = subprocess.run([rustc or "rustc", "-vV"], capture_output=True, text=True, env=env, check=True).stdout
    return re.search(r"^host: (\S+)", out, re.M).group(1)


def executable(path, text):
    write(path, text)
    os.chmod(path, 0o755)
    return path


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_user_crate(folder, dependency):
    write(os.path.join(folder, "Cargo.toml"),
          f'[package]\nname = "user"\nversion = "0.1.0"\nedition = "2021"\n\n'
          f'[dependencies]\nvornic_rt = {dependency}\n')
    write(os.path.join(folder, "src", "lib.rs"), LIB_RS)
    write(os.path.join(folder, "src", "main.rs"), MAIN_RS)
    return folder


def runtime_by_path(source_dir):
    return "{ path = %s }" % json.dumps(os.path.join(source_dir, "examples", "vornic_rt"))


def rustc_version(rustc, env=None):
    return subprocess.run([rustc, "-V"], capture_output=True, text=True, check=True, env=env).stdout.strip()


def noise(proc):
    """The stderr lines that are not cargo's own status lines."""
    return [line for line in proc.stderr.splitlines() if line.strip() and not CARGO_STATUS.match(line)]


def plugin_artifact(proc):
    """The .so of vornic_macros from `cargo build --message-format=json` output."""
    for line in proc.stdout.splitlines():
        if not line.startswith("{"):
            continue
        message = json.loads(line)
        target = message.get("target") or {}
        if message.get("reason") == "compiler-artifact" and target.get("name") == "vornic_macros" \
                and "proc-macro" in target.get("kind", []):
            return next((f for f in message.get("filenames", []) if f.endswith(".so")), None)
    return None


# --- the artifact ---------------------------------------------------------------------------

SYMBOL = re.compile(r"^\s*\d+:\s+[0-9a-f]+\s+\d+\s+(\w+)\s+(\w+)\s+\w+\s+(\S+)\s+(\S+)")
RUST_MANGLED = re.compile(r"^_R|17h[0-9a-f]{16}E")


def symbols(readelf, library, table):
    out = subprocess.run([readelf, "-W", table, library], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        m = SYMBOL.match(line)
        if m:
            found.append((m.group(1), m.group(2), m.group(3), m.group(4).split("@")[0]))
    return found


def check_artifact(checks, library, rustc_line):
    readelf = shutil.which("readelf")
    if not readelf:
        checks.skip("artifact symbols", "no readelf (binutils)")
        return
    exported = [s for s in symbols(readelf, library, "--dyn-syms") if s[2] != "UND"]
    names = sorted(s[3] for s in exported)
    m = re.fullmatch(r"__rustc_proc_macro_decls_([0-9a-f]+)__", names[0]) if len(names) == 2 else None
    if m is None or names[1] != f"rust_metadata_vornic_macros_{m.group(1)}":
        problem = f"exports {names}"
    elif any(kind != "OBJECT" or bind != "GLOBAL" for kind, bind, _, _ in exported):
        problem = f"not two global data objects: {exported}"
    else:
        problem = None
    checks.report("the artifact exports exactly the two symbols, data objects with one crate id", problem,
                  ", ".join(names))

    everything = [s[3] for s in symbols(readelf, library, "--syms")]
    # Ours are the table header, vornic_proc_macro_decls, and its exported alias.
    rust = [n for n in everything if "proc_macro" in n and not n.startswith(("__rustc_proc_macro_decls_", "vornic_"))]
    rust += [n for n in everything if RUST_MANGLED.search(n)]
    checks.report("the artifact's symbol table has no proc_macro and no Rust symbols",
                  f"found {sorted(set(rust))[:20]}" if rust else None, f"{len(everything)} symbols")

    try:
        section = rustc_section(library)
    except (OSError, ValueError) as e:
        checks.report("the artifact carries rustc's metadata for the crate", str(e))
        return
    checks.report("the artifact carries the crate metadata of the rustc cargo runs",
                  None if rustc_line.encode() in section[:200] else f"the .rustc section does not name {rustc_line}",
                  rustc_line)
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]",
                        subprocess.run([readelf, "-d", library], capture_output=True, text=True).stdout)
    checks.report("the artifact needs no Rust library",
                  f"needs {needed}" if any("std-" in n or "rustc" in n for n in needed) else None, ", ".join(needed))


# --- user -----------------------------------------------------------------------------------

def check_workspace(checks, cargo, work, source_dir, target):
    ws = os.path.join(work, "workspace")
    dependency = runtime_by_path(source_dir)
    write(os.path.join(ws, "Cargo.toml"), '[workspace]\nmembers = ["app", "answers"]\nresolver = "2"\n')
    write(os.path.join(ws, "answers", "Cargo.toml"),
          f'[package]\nname = "answers"\nversion = "0.1.0"\nedition = "2021"\n\n'
          f'[dependencies]\nvornic_rt = {dependency}\n')
    write(os.path.join(ws, "answers", "src", "lib.rs"), LIB_RS.replace("user::", "answers::"))
    write(os.path.join(ws, "app", "Cargo.toml"),
          f'[package]\nname = "app"\nversion = "0.1.0"\nedition = "2021"\n\n'
          f'[dependencies]\nvornic_rt = {dependency}\nanswers = {{ path = "../answers" }}\n')
    write(os.path.join(ws, "app", "src", "main.rs"), MAIN_RS.replace("user::", "answers::"))
    run = cargo(ws, "run", "-p", "app", target=target)
    checks.report("workspace: cargo run -p app",
                  failed(run) or (None if run.stdout == GREETING else f"printed {run.stdout!r}"))
    test = cargo(ws, "test", "--workspace", target=target)
    checks.report("workspace: cargo test --workspace",
                  failed(test) or (None if "test tests::answers ... ok" in test.stdout else output_of(test)))


def user(args, checks):
    cargo = Cargo(args.cargo, args.rustc)
    work = args.work
    crate = write_user_crate(os.path.join(work, "user"), runtime_by_path(args.source_dir))
    target = os.path.join(work, "target")
    rustc_line = rustc_version(args.rustc or "rustc", cargo.env)

    meta = cargo(crate, "metadata", "--format-version", "1")
    if meta.returncode == 0:
        packages = {p["name"]: p for p in json.loads(meta.stdout)["packages"]}
        kinds = [t["kind"] for t in packages.get("vornic_macros", {}).get("targets", []) if t["name"] == "vornic_macros"]
        checks.report("cargo metadata lists vornic_macros with a proc-macro target",
                      None if kinds == [["proc-macro"]] else f"vornic_macros targets: {kinds}")
    else:
        checks.report("cargo metadata", output_of(meta))

    build = cargo(crate, "build", target=target)
    checks.report("cargo build", failed(build))
    if build.returncode != 0:
        return
    checks.report("cargo build is quiet", "\n".join(noise(build)) or None)
    # What follows runs the plug-in of that build: on enough cores, the split's.
    _, splits = plugin_units(args.source_dir)
    said = units_file(target)
    if not splits or default_jobs() - 1 < len(splits):
        checks.skip("cargo build compiles plugin.build's split", f"no split to take with {default_jobs()} jobs")
    else:
        checks.report("cargo build compiles plugin.build's split, whose plug-in the checks below run",
                      None if said and said.startswith("split:") else f"OUT_DIR/units says {said!r}")
    again = cargo(crate, "build", "-v", "--message-format=json", target=target)
    rebuilt = [line for line in again.stderr.splitlines()
               if re.search(r"(Compiling|Dirty|Running).*vornic_macros|build-script-build", line)]
    checks.report("a second cargo build is Fresh and does not rebuild the plug-in",
                  failed(again) or ("\n".join(rebuilt) if rebuilt or "Fresh vornic_macros" not in again.stderr
                                    else None))
    library = plugin_artifact(again)
    if library:
        check_artifact(checks, library, rustc_line)
    else:
        checks.report("the plug-in's artifact", f"no proc-macro artifact for vornic_macros in\n{again.stdout}")

    run = cargo(crate, "run", target=target)
    checks.report("cargo run", failed(run) or (None if run.stdout == GREETING else f"printed {run.stdout!r}"))
    test = cargo(crate, "test", target=target)
    checks.report("cargo test", failed(test) or (
        None if "test tests::answers ... ok" in test.stdout else output_of(test)))
    doctest = cargo(crate, "test", "--doc", target=target)
    checks.report("cargo test --doc", failed(doctest) or (
        None if re.search(r"test src/lib.rs - answer \(line \d+\) ... ok", doctest.stdout) else output_of(doctest)))
    doc = cargo(crate, "doc", target=target)
    checks.report("cargo doc, quietly", failed(doc) or ("\n".join(noise(doc)) or None))
    if doc.returncode == 0:
        docs.check_cargo_doc(checks, "cargo doc", os.path.join(target, "doc"), args.source_dir)
    check = cargo(crate, "check", target=target)
    checks.report("cargo check", failed(check))
    if cargo(crate, "clippy", "--version").returncode == 0:
        clippy = cargo(crate, "clippy", "--", "-D", "warnings", target=target)
        checks.report("cargo clippy -- -D warnings", failed(clippy))
    else:
        checks.skip("cargo clippy", "clippy is not installed for this toolchain")
    release = cargo(crate, "build", "--release", target=target)
    checks.report("cargo build --release", failed(release))
    if release.returncode == 0:
        out = subprocess.run([os.path.join(target, "release", "user")], capture_output=True, text=True)
        checks.report("the release build runs", None if out.stdout == GREETING else f"printed {out.stdout!r}")
    check_workspace(checks, cargo, work, args.source_dir, target)


# --- other toolchains, a prebuilt library, another linker ------------------------------

def try_toolchain(checks, label, cargo, crate, target):
    test = cargo(crate, "test", target=target)
    checks.report(f"{label}: cargo test", failed(test) or (
        None if "test tests::answers ... ok" in test.stdout else output_of(test)))
    run = cargo(crate, "run", "--message-format=json-render-diagnostics", target=target)
    checks.report(f"{label}: cargo run", failed(run) or (
        None if run.stdout.splitlines()[-1:] == [GREETING.strip()] else f"printed {run.stdout!r}"))
    return plugin_artifact(run) if run.returncode == 0 else None


def toolchain(args, checks):
    crate = write_user_crate(os.path.join(args.work, "user"), runtime_by_path(args.source_dir))
    target = os.path.join(args.work, "target")
    if args.toolchain == "nightly":
        rustup, proxy = shutil.which("rustup"), shutil.which("cargo")
        if not (rustup and proxy and subprocess.run([rustup, "run", "nightly", "rustc", "-V"],
                                                    capture_output=True).returncode == 0):
            checks.skip("cargo +nightly", "rustup has no nightly toolchain")
            return
        try_toolchain(checks, "cargo +nightly", Cargo(proxy, toolchain="nightly"), crate, target)
        return
    rustc = args.toolchain
    if not (os.path.isfile(rustc) and os.access(rustc, os.X_OK)):
        checks.skip(f"rustc {rustc}", "not installed (tools/install-debian-rustc.sh installs Debian's)")
        return
    try_toolchain(checks, rustc_version(rustc), Cargo(args.cargo, rustc), crate, target)


def prebuilt(args, checks):
    crate = write_user_crate(os.path.join(args.work, "user"), runtime_by_path(args.source_dir))
    main_cargo = Cargo(args.cargo, args.rustc)
    if not (args.plugin and os.path.isfile(args.plugin)):
        checks.skip("VORNIC_MACROS_LIB", "no --plugin given")
        return

    # A library built by CMake for the same rustc: taken as it is, named by an
    # absolute path, by a path relative to the folder cargo starts in, and with
    # a -B folder of the user's that holds an ld.bfd, which the driver searches
    # before the plug-in's.
    shadow = executable(os.path.join(args.work, "shadow", "ld.bfd"), "#!/bin/sh\nexec ld \"$@\"\n")
    plugin = os.path.abspath(args.plugin)
    os.makedirs(os.path.join(crate, "lib"))
    shutil.copy(plugin, os.path.join(crate, "lib", "libvornic_macros.so"))
    cases = [("VORNIC_MACROS_LIB of the same rustc", {"VORNIC_MACROS_LIB": plugin}),
             ("VORNIC_MACROS_LIB=lib/libvornic_macros.so, relative to where cargo starts",
              {"VORNIC_MACROS_LIB": "lib/libvornic_macros.so"}),
             (f"VORNIC_MACROS_LIB and RUSTFLAGS=-C link-arg=-B{os.path.dirname(shadow)}",
              {"VORNIC_MACROS_LIB": plugin, "RUSTFLAGS": f"-C link-arg=-B{os.path.dirname(shadow)}"})]
    for number, (label, env) in enumerate(cases):
        run = main_cargo(crate, "run", "--message-format=json-render-diagnostics",
                         target=os.path.join(args.work, f"target-prebuilt-{number}"), env=env)
        checks.report(f"{label}: cargo run", greeted(run))
        artifact = plugin_artifact(run) if run.returncode == 0 else None
        if artifact:
            with open(artifact, "rb") as a, open(plugin, "rb") as b:
                same = a.read() == b.read()
            checks.report(f"{label}: the artifact is that library",
                          None if same else f"{artifact} differs from {plugin}")

    # Libraries of every ELF class and byte order, whose metadata names another
    # rustc: each read, and refused by name.
    if shutil.which("objcopy"):
        main_line = rustc_version(args.rustc or "rustc", main_cargo.env)
        metadata = rustc_section(plugin)
        other_line = re.sub(r"\d", "9", main_line)
        section = os.path.join(args.work, "rustc-section")
        with open(section, "wb") as f:
            f.write(metadata.replace(main_line.encode(), other_line.encode()))
        for kind in ("elf32-little", "elf32-big", "elf64-little", "elf64-big"):
            library = os.path.join(args.work, f"metadata-{kind}.so")
            subprocess.run(["objcopy", "-I", "binary", "-O", kind, "--rename-section",
                            ".data=.rustc,contents,readonly", section, library], check=True)
            proc = main_cargo(crate, "build", target=os.path.join(args.work, "target-elf"),
                              env={"VORNIC_MACROS_LIB": library})
            expected = f"was built for {other_line}, cargo runs {main_line}"
            expect_failure(checks, f"VORNIC_MACROS_LIB of {kind}, built for another rustc: read and refused", proc,
                           expected)
    else:
        checks.skip("VORNIC_MACROS_LIB of every ELF class and byte order", "no objcopy (binutils)")

    # A library built for another rustc: refused by name.
    if not (args.other_plugin and os.path.isfile(args.other_plugin)):
        checks.skip("VORNIC_MACROS_LIB of another rustc", "no plug-in built for another toolchain")
        return
    main_line = rustc_version(args.rustc or "rustc", main_cargo.env)
    proc = main_cargo(crate, "build", target=os.path.join(args.work, "target-mismatch"),
                      env={"VORNIC_MACROS_LIB": os.path.abspath(args.other_plugin)})
    other_line = metadata_version(args.other_plugin)
    expected = (f"was built for rustc {other_line.removeprefix('rustc ')}, "
                f"cargo runs rustc {main_line.removeprefix('rustc ')}")
    checks.report("VORNIC_MACROS_LIB built for another rustc: refused, naming both compilers",
                  None if proc.returncode != 0 and expected in " ".join(proc.stderr.split())
                  else f"expected the build to fail with '{expected}':\n{output_of(proc)}", expected)


def linker_comment(library):
    """The `.comment` section of `library`, where linkers sign their output."""
    out = subprocess.run(["readelf", "-p", ".comment", library], capture_output=True, text=True).stdout
    return " ".join(re.findall(r"^\s*\[\s*\w+\]\s+(.*)$", out, re.M))


def linker_signature(linker):
    """What `linker` writes into `.comment`: its version line, less "(compatible with ...)"."""
    out = subprocess.run([linker, "--version"], capture_output=True, text=True).stdout
    return re.sub(r"\s*\(compatible with.*$", "", out.splitlines()[0] if out else "")


def check_linked_by(checks, label, run, linker):
    """The run succeeded, and `linker` linked the plug-in."""
    checks.report(f"{label}: cargo run", greeted(run))
    artifact = plugin_artifact(run) if run.returncode == 0 else None
    if artifact is None:
        return
    signature, comment = linker_signature(linker), linker_comment(artifact)
    checks.report(f"{label}: {os.path.basename(linker)} linked the plug-in",
                  None if signature and signature in comment else f"its .comment says {comment!r}", signature)


# `cc` with its arguments in a response file, quoted as GNU tools read them.
RESPONSE_FILE_DRIVER = r'''#!/usr/bin/env python3
import os, re, sys, tempfile
fd, path = tempfile.mkstemp(prefix="cc-args-", dir=os.environ["VORNIC_RESPONSE_FILES"])
with os.fdopen(fd, "w") as f:
    for arg in sys.argv[1:]:
        f.write(re.sub(r"""([\s'"\\])""", r"\\\1", arg) + "\n")
os.execvp("cc", ["cc", "@" + path])
'''


def linker(args, checks):
    """-fuse-ld choosing another linker: the plug-in's link stays in place and hands off to it."""
    cargo = Cargo(args.cargo, args.rustc)
    if not shutil.which("readelf"):
        checks.skip("another linker", "no readelf (binutils)")
        return
    mold = shutil.which("mold")
    crate = write_user_crate(os.path.join(args.work, "user"), runtime_by_path(args.source_dir))
    json_run = ("run", "--message-format=json-render-diagnostics")
    if mold:
        flags = "-C link-arg=-fuse-ld=mold"
        run = cargo(crate, *json_run, target=os.path.join(args.work, "target-fuse-ld"), env={"RUSTFLAGS": flags})
        check_linked_by(checks, f"RUSTFLAGS={flags}", run, mold)
    else:
        checks.skip("RUSTFLAGS=-C link-arg=-fuse-ld=mold", "mold is not installed")

    # A driver given its arguments in a response file, as rustc gives them when
    # the command line is too long: the driver hands one to the linker too.
    driver = executable(os.path.join(args.work, "bin", "cc-with-response-file"), RESPONSE_FILE_DRIVER)
    run = cargo(crate, *json_run, target=os.path.join(args.work, "target-response-file"),
                env={"RUSTFLAGS": f"-C linker={driver}", "VORNIC_RESPONSE_FILES": args.work})
    checks.report("the link's arguments in response files: cargo run", greeted(run))



def ld_path(args, checks):
    """clang's --ld-path, from RUSTFLAGS and from .cargo/config.toml: the plug-in's link hands off to it."""
    cargo = Cargo(args.cargo, args.rustc)
    mold, lld = shutil.which("mold"), shutil.which("ld.lld")
    clang = shutil.which("clang") or shutil.which("clang-14")
    crate = write_user_crate(os.path.join(args.work, "user"), runtime_by_path(args.source_dir))
    json_run = ("run", "--message-format=json-render-diagnostics")
    if not shutil.which("readelf"):
        checks.skip("clang with --ld-path", "no readelf (binutils)")
        return
    if not clang:
        checks.skip("clang with --ld-path", "clang is not installed")
        return
    if mold:
        flags = f"-C linker={clang} -C link-arg=--ld-path={mold}"
        run = cargo(crate, *json_run, target=os.path.join(args.work, "target-mold"), env={"RUSTFLAGS": flags})
        check_linked_by(checks, f"RUSTFLAGS={flags}", run, mold)
    else:
        checks.skip("clang with --ld-path to mold", "mold is not installed")
    if lld:
        configured = write_user_crate(os.path.join(args.work, "configured"), runtime_by_path(args.source_dir))
        config = (f"[target.{host_triple(args.rustc, cargo.env)}]\nlinker = {json.dumps(clang)}\n\n"
                  f"[build]\nrustflags = [\"-C\", {json.dumps('link-arg=--ld-path=' + lld)}]\n")
        write(os.path.join(configured, ".cargo", "config.toml"), config)
        run = cargo(configured, *json_run, target=os.path.join(args.work, "target-lld"))
        check_linked_by(checks, f"clang with --ld-path={lld} in .cargo/config.toml", run, lld)
    else:
        checks.skip("clang with --ld-path to ld.lld", "ld.lld is not installed")


def metadata_version(library):
    section = rustc_section(library)
    at = 0
    while section[at:at + 7] == b"rust\0\0\0":
        at += 16
    length = section[at]
    return section[at + 1:at + 1 + length].decode()


# --- build setups, compilers, sccache ---------------------------------------------------------

def path_without(work, program):
    """A PATH of one folder that holds every program on PATH but `program`."""
    folder = os.path.join(work, f"path-without-{program}")
    os.makedirs(folder)
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            link = os.path.join(folder, name)
            if name != program and not os.path.lexists(link):
                os.symlink(os.path.join(directory, name), link)
    return folder


def setups(args, checks):
    cargo = Cargo(args.cargo, args.rustc)
    odd = os.path.join(args.work, "code, with a comma", "ünïcödé")
    crate = write_user_crate(os.path.join(odd, "user"), runtime_by_path(args.source_dir))
    run = cargo(crate, "run", target=os.path.join(odd, "target"))
    checks.report("a project and target folder under a path with a comma, spaces and non-ASCII: cargo run",
                  greeted(run), odd)

    crate = write_user_crate(os.path.join(args.work, "user"), runtime_by_path(args.source_dir))
    run = cargo(crate, "run", target=os.path.join(args.work, "target-dynamic"), env={"RUSTFLAGS": "-C prefer-dynamic"})
    checks.report("RUSTFLAGS=-C prefer-dynamic: cargo run", greeted(run))

    path = path_without(args.work, "c++")
    if not os.path.exists(os.path.join(path, "g++")):
        checks.skip("no c++ but g++", "g++ is not installed")
        return
    run = cargo(crate, "run", target=os.path.join(args.work, "target-gxx"), env={"PATH": path})
    checks.report("no c++ on PATH, but g++: cargo run", greeted(run))


# A C++ compiler that logs each run: its start, its end and its arguments.
LOGGING_CXX = """#!/bin/sh
echo "start $$ $(date +%s.%N) $*" >> "$VORNIC_CXX_LOG"
"$VORNIC_REAL_CXX" "$@"
status=$?
echo "end $$ $(date +%s.%N)" >> "$VORNIC_CXX_LOG"
exit $status
"""


def compiler_runs(log):
    """(the arguments of each run, the most runs at once) from a LOGGING_CXX log."""
    runs, events = [], []
    with open(log) as f:
        for line in f:
            kind, _, at, *rest = line.split(" ", 3) + [""]
            events.append((float(at), 1 if kind == "start" else -1))
            if kind == "start":
                runs.append(rest[0].strip())
    now = most = 0
    for _, step in sorted(events):
        now += step
        most = max(most, now)
    return runs, most


def default_jobs():
    """The jobs cargo runs at its default -j: the processors this process may
    run on, within its cgroup's CPU quota, counted as Rust counts them."""
    jobs = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    for quota_file, period_file in (("/sys/fs/cgroup/cpu.max", None),
                                    ("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "/sys/fs/cgroup/cpu/cpu.cfs_period_us")):
        try:
            with open(quota_file) as f:
                words = f.read().split()
            if period_file:
                with open(period_file) as f:
                    words += f.read().split()
            if words[0] not in ("max", "-1"):
                jobs = min(jobs, max(1, int(words[0]) // int(words[1])))
        except (OSError, ValueError, IndexError):
            pass
    return jobs


def plugin_settings(source_dir):
    """The words of each setting line of plugin.build, its key first."""
    with open(os.path.join(source_dir, "plugin.build")) as f:
        return [words for words in (line.split() for line in f) if words and not words[0].startswith("#")]


def plugin_units(source_dir):
    """(the `unit` names, the `split` unit names) of plugin.build."""
    settings = plugin_settings(source_dir)
    return ([w[1] for w in settings if w[0] == "unit" and len(w) > 1],
            [w[1] for w in settings if w[0] == "split" and len(w) > 1])


def plugin_setting(source_dir, key):
    """The values of plugin.build's `key` line, none without one."""
    return next((words[1:] for words in plugin_settings(source_dir) if words[0] == key), [])


def unit_compiles(runs):
    """The runs that compiled one of the plug-in's units, as word lists: those with a `-c` source."""
    return [words for words in (run.split() for run in runs) if "-c" in words[:-1]]


def units_compiled(runs):
    """The plug-in's units that `runs` compiled: the stems of their `-c` sources."""
    return sorted(os.path.basename(words[words.index("-c") + 1]).removesuffix(".cpp")
                  for words in unit_compiles(runs))


def units_file(target):
    """OUT_DIR/units of the build script's run under `target`: what it chose; None without one."""
    found = glob.glob(os.path.join(target, "debug", "build", "vornic_macros-*", "out", "units"))
    if not found:
        return None
    with open(found[0]) as f:
        return f.read()


def included(out_dir, units):
    """The files that OUT_DIR's sources of `units` include, sorted (doubles kept)."""
    files = []
    for unit in units:
        with open(os.path.join(out_dir, f"{unit}.cpp")) as f:
            files += [line.split('"')[1] for line in f if line.startswith("#include")]
    return sorted(files)


def small_units_package(source_dir, folder, count, split=False):
    """A copy of the package's build files whose plugin.build has `count` small
    units; with `split`, one unit of three folders, one in another, and a split
    into the three."""
    for part in ("cargo", "host/bridge_tables"):
        shutil.copytree(os.path.join(source_dir, part), os.path.join(folder, part))
    with open(os.path.join(source_dir, "plugin.build")) as f:
        settings = [line for line in f if not line.startswith(("unit ", "split "))]
    if split:
        for number, part in enumerate(["parts", "parts/inner", "parts/inner/deep"]):
            write(os.path.join(folder, part, f"part{number}.cpp"), f"int part{number}() {{ return {number}; }}\n")
        settings += ["unit plugin parts\n", "split outer parts\n", "split inner parts/inner\n",
                     "split deep parts/inner/deep\n"]
    for number in range(count):
        write(os.path.join(folder, f"unit{number}", "unit.cpp"), f"int unit{number}() {{ return {number}; }}\n")
        settings.append(f"unit unit{number} unit{number}\n")
    write(os.path.join(folder, "plugin.build"), "".join(settings))
    return folder


def compilers(args, checks):
    cargo = Cargo(args.cargo, args.rustc)
    crate = write_user_crate(os.path.join(args.work, "user"), runtime_by_path(args.source_dir))
    real = shutil.which("c++") or shutil.which("g++")
    if not real:
        checks.skip("the C++ compiler's conventions", "no c++ or g++")
        return
    logging_cxx = executable(os.path.join(args.work, "bin", "logging-c++"), LOGGING_CXX)
    triple = host_triple(args.rustc, cargo.env)
    suffix = "_" + triple.replace("-", "_")
    units, splits = plugin_units(args.source_dir)
    # g++'s own options go to every unit's compile when the compiler is g++.
    version = subprocess.run([real, "--version"], capture_output=True, text=True).stdout
    gcc_options = plugin_setting(args.source_dir, "compile-gcc") if "clang" not in version.split() else []
    # At cargo's default -j, one job for each core it may use: the split when
    # the build script finds a job free for each split unit and the linker.
    cores = default_jobs()
    default_split = bool(splits) and cores - 1 >= len(splits)

    # Each setup: what it sets, the -j (None: cargo's default), the option
    # every compile must get, the units it must compile and how many
    # compilers must run at once at most (and at least): the package's
    # linker beside them all, when the jobs allow.
    setups = [
        ({"CXX": "/nonexistent/c++", f"CXX{suffix}": logging_cxx,
          "CXXFLAGS": "-include /nonexistent/flags.hpp", f"CXXFLAGS{suffix}": "-DVORNIC_TARGET_FLAGS"},
         1, "-DVORNIC_TARGET_FLAGS", units, 1),
        # One job to spare: too few for a split of two units or more.
        ({"CXX": logging_cxx, "CXXFLAGS": "-DVORNIC_PLAIN_FLAGS"}, 2, "-DVORNIC_PLAIN_FLAGS", units, 2),
        ({"CXX": logging_cxx, "CXXFLAGS": "-DVORNIC_PLAIN_FLAGS"}, None, "-DVORNIC_PLAIN_FLAGS",
         splits if default_split else units, len(splits) + 1 if default_split else min(cores, len(units) + 1)),
    ]
    for number, (variables, jobs, option, chosen, at_once) in enumerate(setups):
        log = os.path.join(args.work, f"compilers-{number}.log")
        label = " ".join(f"{k}={v}" for k, v in variables.items()).replace(logging_cxx, "logging-c++")
        j = f"-j{jobs}" if jobs else f"cargo's default -j ({cores} cores)"
        env = dict(variables, VORNIC_CXX_LOG=log, VORNIC_REAL_CXX=real)
        target = os.path.join(args.work, f"target-{number}")
        build = cargo(crate, "build", *([f"-j{jobs}"] if jobs else []), target=target, env=env)
        checks.report(f"{label}: cargo build {j}", failed(build))
        if build.returncode != 0:
            continue
        runs, most = compiler_runs(log) if os.path.exists(log) else ([], 0)
        compiles = [r for r in runs if " -o " in f" {r} "]
        checks.report(f"{label}: every compile gets {option}",
                      None if compiles and all(option in r.split() for r in compiles)
                      else f"the compiles were: {compiles}", f"{len(compiles)} compiles")
        if gcc_options:
            compiled = unit_compiles(runs)
            lacking = [words for words in compiled if not set(gcc_options) <= set(words)]
            checks.report(f"{label}: every unit compile gets plugin.build's compile-gcc options",
                          None if compiled and not lacking else
                          f"the unit compiles were: {[' '.join(words) for words in compiled]}",
                          f"{len(compiled)} unit compiles")
        what = "the split" if chosen is splits and chosen != units else "the unit lines"
        said = units_file(target)
        checks.report(f"{j}: the build script compiles {what} of plugin.build ({', '.join(chosen)})",
                      None if units_compiled(runs) == sorted(chosen) else
                      f"it compiled {units_compiled(runs)}; OUT_DIR/units says {said!r}",
                      said.split("\n")[0] if said else "no OUT_DIR/units")
        at_most = "one compiler at a time" if at_once == 1 else f"{at_once} compilers at once at most and at least"
        checks.report(f"{j}: {at_most}, as cargo's jobserver allows",
                      None if most == at_once else f"{most} at once", f"{len(runs)} runs")

    # The split compiles each file of the unit lines once: what the default -j
    # build's sources include against the -j1 build's.
    if not default_split:
        checks.skip("the split's sources include each file of the units once",
                    f"no split at cargo's default -j on {cores} cores" if splits else "plugin.build has no split")
    else:
        outs = [glob.glob(os.path.join(args.work, f"target-{n}", "debug", "build", "vornic_macros-*", "out"))
                for n in (0, 2)]
        outs = [[d for d in found if os.path.exists(os.path.join(d, "units"))] for found in outs]
        if not all(outs):
            checks.report("the split's sources include each file of the units once", "a build left no OUT_DIR")
        else:
            whole, split = included(outs[0][0], units), included(outs[1][0], splits)
            doubled = sorted({f for f in split if split.count(f) > 1})
            checks.report("the split's sources include each file of the units once",
                          None if whole == split and not doubled else
                          f"missing {sorted(set(whole) - set(split))}, extra {sorted(set(split) - set(whole))}, "
                          f"doubled {doubled}", f"{len(split)} files")

    # The build script on small packages, under a jobserver that is a named
    # pipe (`fifo:PATH`, as GNU make 4.4 hands out) holding `spare` jobs, and
    # under none with NUM_JOBS: four units, and one unit with a split into
    # three, which takes a job for each of them and the linker or compiles
    # the one unit.
    scripts = glob.glob(os.path.join(args.work, "target-1", "debug", "build", "vornic_macros-*", "build-script-build"))
    if not scripts:
        checks.skip("the build script on small packages", "the -j2 build left no build script")
    else:
        four = small_units_package(args.source_dir, os.path.join(args.work, "four-units"), 4)
        split = small_units_package(args.source_dir, os.path.join(args.work, "split-unit"), 0, split=True)
        fifo = os.path.join(args.work, "jobserver")
        os.mkfifo(fifo)
        keep = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        fours = ["unit0", "unit1", "unit2", "unit3"]
        cases = [
            ("four units, a fifo jobserver with one job to spare", four, 1, None, 2, fours),
            ("four units, no jobserver, NUM_JOBS=3", four, None, "3", 3, fours),
            ("a split into three, a fifo jobserver with one job to spare", split, 1, None, 2, ["plugin"]),
            ("a split into three, a fifo jobserver with two jobs to spare", split, 2, None, 2, ["plugin"]),
            ("a split into three, a fifo jobserver with three jobs to spare", split, 3, None, 4,
             ["deep", "inner", "outer"]),
            ("a split into three, no jobserver, NUM_JOBS=3", split, None, "3", 2, ["plugin"]),
            ("a split into three, no jobserver, NUM_JOBS=4", split, None, "4", 4, ["deep", "inner", "outer"]),
        ]
        for number, (label, package, spare, num_jobs, at_once, chosen) in enumerate(cases):
            log = os.path.join(args.work, f"small-{number}.log")
            out_dir = os.path.join(args.work, f"small-out-{number}")
            os.makedirs(out_dir)
            flags = "" if spare is None else f"-j --jobserver-auth=fifo:{fifo}"
            if spare is not None:
                os.write(keep, b"+" * spare)
            env = dict(cargo.env, OUT_DIR=out_dir, CARGO_MANIFEST_DIR=package, TARGET=triple, HOST=triple,
                       CARGO_CFG_TARGET_OS="linux", RUSTC=args.rustc or "rustc", DEBUG="false",
                       NUM_JOBS=num_jobs or "16", CARGO_MAKEFLAGS=flags, CXX=logging_cxx, VORNIC_CXX_LOG=log,
                       VORNIC_REAL_CXX=real)
            proc = subprocess.run(scripts[0], env=env, capture_output=True, text=True, timeout=TIMEOUT)
            runs, most = compiler_runs(log) if proc.returncode == 0 else ([], 0)
            try:
                left = len(os.read(keep, 16))
            except BlockingIOError:
                left = 0
            problem = failed(proc)
            if not problem and (most, units_compiled(runs)) != (at_once, chosen):
                problem = f"{most} at once, compiled {units_compiled(runs)}"
            if not problem and spare is not None and left != spare:
                problem = f"{left} jobs in the fifo after, not the {spare} it held before"
            checks.report(f"the build script on {label}: {', '.join(chosen)}, {at_once} compilers at once"
                          + (", every job given back" if spare else ""), problem)
        os.close(keep)

    # Which variable names the compiler, when several do: the message names it.
    target = os.path.join(args.work, "target-0")
    for named, others in [("HOST_CXX", ["CXX"]), (f"CXX_{triple}", [f"CXX{suffix}", "HOST_CXX", "CXX"])]:
        variables = dict({other: real for other in others}, **{named: "/nonexistent/c++"})
        proc = cargo(crate, "build", target=target, env=variables)
        expect_failure(checks, f"{named} comes before {', '.join(others)}", proc, f"which {named} names")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sccache(args, checks):
    program = shutil.which("sccache")
    if not program:
        checks.skip("sccache as RUSTC_WRAPPER", "sccache is not installed (tools/setup-deps.sh installs it)")
        return
    cargo = Cargo(args.cargo, args.rustc)
    crate = write_user_crate(os.path.join(args.work, "user"), runtime_by_path(args.source_dir))
    target = os.path.join(args.work, "target")
    # A cache and a server of this test's own.
    env = {"RUSTC_WRAPPER": program, "SCCACHE_DIR": os.path.join(args.work, "cache"),
           "SCCACHE_SERVER_PORT": str(free_port()), "SCCACHE_IDLE_TIMEOUT": "300"}
    tool_env = dict(cargo.env, **env)
    try:
        first = cargo(crate, "build", target=target, env=env)
        checks.report("RUSTC_WRAPPER=sccache: cargo build", failed(first))
        if first.returncode != 0:
            return
        subprocess.run([program, "--zero-stats"], env=tool_env, capture_output=True, check=True)
        shutil.rmtree(target)
        run = cargo(crate, "run", target=target, env=env)
        checks.report("RUSTC_WRAPPER=sccache: a second clean build, cargo run", greeted(run))
        stats = json.loads(subprocess.run([program, "--show-stats", "--stats-format=json"], env=tool_env,
                                          capture_output=True, text=True, check=True).stdout)["stats"]
        hits = stats["cache_hits"]["counts"].get("C/C++", 0)
        misses = stats["cache_misses"]["counts"].get("C/C++", 0)
        checks.report("the second clean build takes the plug-in's C++ from sccache's cache",
                      None if hits >= 1 and misses == 0 else f"C/C++ cache hits {hits}, misses {misses}",
                      f"{hits} hits")
    finally:
        subprocess.run([program, "--stop-server"], env=tool_env, capture_output=True)


# --- another Linux target ----------------------------------------------------------------------

def foreign(args, checks):
    """The cargo route with another Linux target's rustc that runs here (i686): its own build script, linker and
    plug-in, an ELF32 library."""
    rustc = args.toolchain
    if not (rustc and os.path.isfile(rustc) and os.access(rustc, os.X_OK)):
        checks.skip(f"the cargo route with {rustc}", "not installed (tools/install-foreign-rustc.sh installs it)")
        return
    if not shutil.which(args.cxx):
        checks.skip(f"the cargo route with {rustc}", f"no {args.cxx} (tools/setup-platforms.sh installs it)")
        return
    cargo = Cargo(args.cargo, rustc)
    triple = host_triple(rustc, cargo.env)
    crate = write_user_crate(os.path.join(args.work, "user"), runtime_by_path(args.source_dir))
    label = f"{rustc_version(rustc, cargo.env)} for {triple}, CXX_{triple}={args.cxx}"
    run = cargo(crate, "run", "--message-format=json-render-diagnostics", target=os.path.join(args.work, "target"),
                env={f"CXX_{triple}": args.cxx})
    checks.report(f"{label}: cargo run", greeted(run))
    artifact = plugin_artifact(run) if run.returncode == 0 else None
    if artifact is None or not shutil.which("readelf"):
        return
    with open(artifact, "rb") as f:
        elf_class = f.read(5)[4:]
    names = sorted(s[3] for s in symbols("readelf", artifact, "--dyn-syms") if s[2] != "UND")
    checks.report(f"{label}: the plug-in is an ELF32 library that exports the two symbols",
                  None if elf_class == b"\x01" and len(names) == 2 and names[0].startswith("__rustc_proc_macro_decls_")
                  else f"class {elf_class!r}, exports {names}", ", ".join(names))


# --- lint ------------------------------------------------------------------------------------

def lint(args, checks):
    """The build script formatted as rustfmt.toml says, and clean under clippy's default lints."""
    cargo = Cargo(args.cargo, args.rustc)
    if cargo(args.source_dir, "fmt", "--version").returncode == 0:
        proc = cargo(args.source_dir, "fmt", "--check", "--manifest-path", os.path.join(args.source_dir, "Cargo.toml"))
        checks.report("cargo fmt --check: the build script and the stub", failed(proc))
    else:
        checks.skip("cargo fmt --check", "rustfmt is not installed (rustup component add rustfmt)")
    clippy = shutil.which("clippy-driver", path=os.path.dirname(args.cargo)) or shutil.which("clippy-driver")
    if clippy and subprocess.run([clippy, "--version"], capture_output=True, env=cargo.env).returncode == 0:
        proc = subprocess.run([clippy, "--edition", "2021", "--crate-type", "bin", "--crate-name",
                               "build_script_build", os.path.join(args.source_dir, "cargo", "build.rs"),
                               "--emit=metadata", "-o", os.path.join(args.work, "build_script.rmeta"),
                               "-D", "warnings"], capture_output=True, text=True, env=cargo.env, timeout=TIMEOUT)
        checks.report("clippy -D warnings: the build script", failed(proc))
    else:
        checks.skip("clippy on the build script", "clippy is not installed (rustup component add clippy)")


# --- registry ------------------------------------------------------------------------------

def crate_files(path):
    with tarfile.open(path) as tar:
        return sorted(m.name.split("/", 1)[1] for m in tar.getmembers() if m.isfile())


# What the package's build reads besides Cargo.toml and plugin.build.
BUILD_SOURCES = ("base", "host", "syntax", "src/lib", "cargo", "tools/bridge_gen")


def tracked_sources(source_dir):
    """The plug-in's sources, as git lists them (every file if this is no git checkout)."""
    proc = subprocess.run(["git", "ls-files", *BUILD_SOURCES], cwd=source_dir,
                          capture_output=True, text=True)
    if proc.returncode == 0 and proc.stdout.strip():
        return set(proc.stdout.split())
    found = set()
    for top in BUILD_SOURCES:
        for dirpath, _, names in os.walk(os.path.join(source_dir, top)):
            found.update(os.path.relpath(os.path.join(dirpath, n), source_dir) for n in names)
    return found


def registry(args, checks):
    work = args.work
    cargo = Cargo(args.cargo, args.rustc)
    target = os.path.join(work, "package-target")
    reg = os.path.join(work, "registry")
    os.makedirs(reg)
    replace = ["--config", 'source.crates-io.replace-with="here"',
               "--config", f'source.here.directory={json.dumps(reg)}']

    version = None
    for name, manifest in (("vornic_macros", os.path.join(args.source_dir, "Cargo.toml")),
                           ("vornic_rt", os.path.join(args.source_dir, "examples", "vornic_rt", "Cargo.toml"))):
        proc = cargo(args.source_dir, "package", "--no-verify", "--allow-dirty", "--manifest-path", manifest,
                     *replace, target=target)
        checks.report(f"cargo package of {name}", failed(proc))
        made = [f for f in os.listdir(os.path.join(target, "package")) if f.startswith(name + "-")] \
            if proc.returncode == 0 else []
        if not made:
            return
        crate_file = os.path.join(target, "package", made[0])
        files = crate_files(crate_file)
        if name == "vornic_macros":
            version = made[0][len(name) + 1:-len(".crate")]
            allowed = re.compile(r"^(Cargo\.toml(\.orig)?|Cargo\.lock|\.cargo_vcs_info\.json|README\.crate\.md|"
                                 r"LICENSE-(MIT|APACHE)|plugin\.build|cargo/[^/]+\.rs|cargo/linker/[^/]+\.[ch]pp|"
                                 r"(base|host|syntax|src/lib|tools/bridge_gen)/.+)$")
            needed = tracked_sources(args.source_dir) | {"Cargo.toml", "plugin.build"}
            missing = sorted(needed - set(files))
            checks.report("vornic_macros.crate holds every source the build needs",
                          f"missing: {missing}" if missing else None, f"{len(files)} files")
        else:
            allowed = re.compile(r"^(Cargo\.toml(\.orig)?|Cargo\.lock|\.cargo_vcs_info\.json|README\.md|LICENSE-(MIT|APACHE)|"
                                 r"src/.+\.rs)$")
        extra = [f for f in files if not allowed.match(f)]
        checks.report(f"{name}.crate holds nothing else (no tests, no build folders)",
                      f"unexpected: {extra}" if extra else None)
        add_to_directory_source(crate_file, reg)

    project = write_user_crate(os.path.join(work, "from-registry"), json.dumps(f"={version}"))
    write(os.path.join(project, ".cargo", "config.toml"), replacing_crates_io(reg))
    run = cargo(project, "run", target=os.path.join(work, "registry-target"))
    checks.report(f'a project depending on vornic_rt = "={version}" from the registry: cargo run',
                  failed(run) or (None if run.stdout == GREETING else f"printed {run.stdout!r}"))
    test = cargo(project, "test", target=os.path.join(work, "registry-target"))
    checks.report("the same project: cargo test", failed(test) or (
        None if "test tests::answers ... ok" in test.stdout else output_of(test)))
    lock_path = os.path.join(project, "Cargo.lock")
    lock = open(lock_path).read() if os.path.isfile(lock_path) else ""
    checks.report("both crates come from the registry, not from paths",
                  None if lock.count('source = "registry+https://github.com/rust-lang/crates.io-index"') == 2
                  else f"Cargo.lock:\n{lock}")

    # The repository's own examples workspace, as the README runs it. It shares
    # examples/Cargo.lock with the packaging of vornic_rt above, so it runs here.
    hello = cargo(args.source_dir, "run", "--manifest-path", os.path.join(args.source_dir, "examples", "Cargo.toml"),
                  "-p", "hello", target=os.path.join(work, "examples-target"))
    checks.report("examples/hello under cargo, as the README runs it",
                  failed(hello) or (None if hello.stdout == "Hello world\n" else f"printed {hello.stdout!r}"))


# --- failures ------------------------------------------------------------------------------

FAKE_RUSTC = """#!/bin/sh
# rustc that says it is 1.99.0 and otherwise runs the real one.
case "$*" in
  -vV|"-vV "*) printf 'rustc 1.99.0 (000000000 2027-01-01)\\nbinary: rustc\\ncommit-hash: 0\\ncommit-date: 2027-01-01\\nhost: x86_64-unknown-linux-gnu\\nrelease: 1.99.0\\nLLVM version: 22.1.2\\n' ;;
  -V) echo 'rustc 1.99.0 (000000000 2027-01-01)' ;;
  *) exec "$REAL_RUSTC" "$@" ;;
esac
"""
# A linker wrapper that drops the driver options naming the plug-in's linker.
BYPASS = """#!/bin/sh
for a in "$@"; do
  shift
  case "$a" in -fuse-ld=bfd) ;; *) set -- "$@" "$a" ;; esac
done
exec cc "$@"
"""


def expect_failure(checks, name, proc, *texts):
    said = " ".join(proc.stderr.split())
    if proc.returncode == 0:
        problem = "the build succeeded"
    else:
        absent = [t for t in texts if t not in said]
        problem = f"the message lacks {absent}:\n{output_of(proc)}" if absent else None
    first = next((line.strip() for line in proc.stderr.splitlines()
                  if "error" in line and ("vornic_macros: " in line or "--vornic-macros-link" in line)), "")
    checks.report(name, problem, first[:300])


def failures(args, checks):
    work = args.work
    cargo = Cargo(args.cargo, args.rustc)
    crate = write_user_crate(os.path.join(work, "user"), runtime_by_path(args.source_dir))
    target = os.path.join(work, "target")

    proc = cargo(crate, "build", target=target, env={"CXX": "/nonexistent/c++"})
    expect_failure(checks, "no C++ compiler: the build names it and the fix", proc,
                   "no C++ compiler", "/nonexistent/c++", "set CXX")

    real = subprocess.run([args.rustc or "rustc", "--print", "sysroot"], capture_output=True, text=True,
                          env=cargo.env, check=True).stdout.strip() + "/bin/rustc"
    fake = os.path.join(work, "fake", "rustc")
    write(fake, FAKE_RUSTC)
    os.chmod(fake, 0o755)
    proc = Cargo(args.cargo, fake)(crate, "build", target=os.path.join(work, "target-fake"),
                                   env={"REAL_RUSTC": real})
    expect_failure(checks, "a rustc whose bridge the plug-in does not speak: refused by name", proc,
                   "is rustc 1.99.0", "has no table of that release's proc-macro bridge", "rust-src")

    # -B folders with both linker names the driver can be asked for: refused
    # before anything is compiled, naming the setting they come from.
    shadow = os.path.join(work, "shadow")
    for name in ("ld.bfd", "ld.gold"):
        executable(os.path.join(shadow, name), "#!/bin/sh\nexec ld \"$@\"\n")
    proc = cargo(crate, "build", target=target, env={"RUSTFLAGS": f"-C link-arg=-B{shadow}"})
    expect_failure(checks, "RUSTFLAGS with a -B folder holding an ld.bfd and an ld.gold: refused, naming RUSTFLAGS",
                   proc, f"RUSTFLAGS pass -B{shadow}", "in place of the plug-in's own linker")
    configured = write_user_crate(os.path.join(work, "configured"), runtime_by_path(args.source_dir))
    write(os.path.join(configured, ".cargo", "config.toml"),
          f'[build]\nrustflags = ["-C", {json.dumps("link-arg=-B" + shadow)}]\n')
    proc = cargo(configured, "build", target=target)
    expect_failure(checks, "the same -B in .cargo/config.toml: refused, naming cargo's configuration", proc,
                   "the rustflags of cargo's configuration", f"-B{shadow}")

    wrapper = os.path.join(work, "wrapper", "cc-wrapper")
    write(wrapper, BYPASS)
    os.chmod(wrapper, 0o755)
    proc = cargo(crate, "build", target=target, env={"RUSTFLAGS": f"-C linker={wrapper}"})
    expect_failure(checks, "a linker run in place of the plug-in's own fails the link", proc,
                   "--vornic-macros-link")


SUITES = {"user": user, "toolchain": toolchain, "prebuilt": prebuilt, "linker": linker, "ld_path": ld_path,
          "setups": setups,
          "compilers": compilers, "sccache": sccache, "foreign": foreign, "lint": lint,
          "registry": registry, "failures": failures}


def main(suites=SUITES, doc=__doc__):
    """Runs one of `suites` (other scripts of this folder bring their own)."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("suite", choices=suites)
    parser.add_argument("--source-dir", required=True, help="repository root")
    parser.add_argument("--rustc", help="the rustc cargo runs (default: cargo's own)")
    parser.add_argument("--cargo", help="cargo to use (default: the one of --rustc's toolchain, then PATH)")
    parser.add_argument("--toolchain", help="toolchain: `nightly`, or the path of another rustc")
    parser.add_argument("--plugin", help="prebuilt: a libvornic_macros.so built by CMake for --rustc")
    parser.add_argument("--other-plugin", help="prebuilt: a libvornic_macros.so built for another rustc")
    parser.add_argument("--cxx", default="c++", help="foreign: the C++ compiler for the target of --toolchain")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    args.source_dir = os.path.abspath(args.source_dir)

    if not args.cargo and args.rustc:
        sysroot = subprocess.run([args.rustc, "--print", "sysroot"], capture_output=True, text=True).stdout.strip()
        candidate = os.path.join(sysroot, "bin", "cargo")
        args.cargo = candidate if os.path.isfile(candidate) else None
    args.cargo = args.cargo or shutil.which("cargo")
    checks = Skips()
    if not args.cargo:
        checks.skip(args.suite, "cargo not found")
        return checks.summary()
    args.work = tempfile.mkdtemp(prefix=f"vornic-package-{args.suite}-")
    try:
        suites[args.suite](args, checks)
    except subprocess.TimeoutExpired as e:
        checks.report("cargo", f"timed out: {e.cmd}")
    finally:
        if args.keep:
            print(f"work folder kept: {args.work}", file=sys.stderr)
        else:
            shutil.rmtree(args.work, ignore_errors=True)
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
