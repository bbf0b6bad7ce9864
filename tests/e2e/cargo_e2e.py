#!/usr/bin/env python3
"""The plug-in under cargo: builds, runs and tests examples/hello (offline).

Two ways of providing the plug-in to examples/vornic_rt's build script:
  prebuilt  VORNIC_MACROS_LIB points at the library built by CMake
  source    the build script configures and builds the CMake project itself
For each: `cargo build` of hello, running it, a second `cargo build` that
must not rebuild vornic_rt, and `cargo test` of hello.

Prints one line per check and, last, `N passed, M failed`; exits 1 on any failure.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 900


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def report(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"PASS {name}", flush=True)
        else:
            self.failed += 1
            print(f"FAIL {name}")
            for line in detail.rstrip().splitlines()[-60:]:
                print(f"    {line}")
            sys.stdout.flush()


def find_cargo(rustc):
    # Prefer the cargo of rustc's own toolchain, then the one on PATH.
    try:
        sysroot = subprocess.run([rustc, "--print", "sysroot"], capture_output=True,
                                 text=True, check=True).stdout.strip()
        candidate = os.path.join(sysroot, "bin", "cargo")
        if os.path.isfile(candidate):
            return candidate
    except (OSError, subprocess.CalledProcessError):
        pass
    return shutil.which("cargo")


def run(cmd, env, cwd):
    return subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=cwd, timeout=TIMEOUT)


def check_mode(checks, mode, args, cargo, work):
    manifest = os.path.join(args.source_dir, "examples", "Cargo.toml")
    target = os.path.join(work, mode)
    env = dict(os.environ)
    env.pop("RUSTFLAGS", None)
    env.pop("CARGO_TARGET_DIR", None)
    env["RUSTC"] = args.rustc
    env["CARGO_TERM_COLOR"] = "never"
    if mode == "prebuilt":
        env["VORNIC_MACROS_LIB"] = os.path.abspath(args.plugin)
    else:
        env.pop("VORNIC_MACROS_LIB", None)
    common = ["--offline", "--manifest-path", manifest, "--target-dir", target, "-p", "hello"]

    build = run([cargo, "build", *common], env, work)
    checks.report(f"{mode}: cargo build", build.returncode == 0, build.stderr)
    if build.returncode != 0:
        return
    binary = os.path.join(target, "debug", "hello")
    hello = run([binary], env, work)
    checks.report(f"{mode}: hello prints Hello world",
                  hello.returncode == 0 and hello.stdout == "Hello world\n",
                  f"exit {hello.returncode}\nstdout: {hello.stdout!r}\nstderr: {hello.stderr}")

    again = run([cargo, "build", "-v", *common], env, work)
    rebuilt = "Compiling vornic_rt" in again.stderr or "Dirty vornic_rt" in again.stderr
    checks.report(f"{mode}: second cargo build reuses vornic_rt",
                  again.returncode == 0 and "Fresh vornic_rt" in again.stderr and not rebuilt,
                  again.stderr)

    test = run([cargo, "test", *common], env, work)
    checks.report(f"{mode}: cargo test",
                  test.returncode == 0 and "test tests::greets_the_world ... ok" in test.stdout,
                  test.stdout + test.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", required=True, help="path to libvornic_macros.so (prebuilt mode)")
    parser.add_argument("--rustc", default=os.environ.get("RUSTC", "rustc"))
    parser.add_argument("--cargo", help="cargo to use (default: rustc's toolchain's, then PATH)")
    parser.add_argument("--source-dir", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--modes", default="prebuilt,source")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()
    args.source_dir = os.path.abspath(args.source_dir)

    cargo = args.cargo or find_cargo(args.rustc)
    if not cargo:
        print("cargo not found", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="vornic-cargo-")
    checks = Checks()
    try:
        for mode in args.modes.split(","):
            check_mode(checks, mode.strip(), args, cargo, work)
    finally:
        if args.keep:
            print(f"work directory kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
