#!/usr/bin/env python3
"""What building the plug-in costs a user, against syn-based peers.

Builds a one-line crate (`extern crate X; fn main() {}`) that depends on each of:

  ours, g++           vornic_macros as a registry serves it (the .crate of
  ours, clang++       `cargo package`, through a directory source), its C++
                      compiled by g++ and by clang++ (CXX)
  tokio-macros        tokio's macros, with syn, quote, proc-macro2 and
  async-attributes    unicode-ident; async-std's attributes, likewise; both from
                      Debian's registry (librust-tokio-macros-dev and
                      librust-async-attributes-dev, installed with apt-get as
                      root)

and the plug-in alone through CMake (configure and `--target vornic_macros`, in
a fresh build folder). `--baseline DIR` adds ours from another checkout (say,
before a change), built with g++, to the same interleaved run.

Each is built four ways:

  clean       from nothing
  marginal    with every dependency already built but the macro crate (for the
              peers: syn, quote, proc-macro2 and unicode-ident), as in a project
              that already builds syn for other derives

each at -j1 (its wall time is the -j1 wall; its CPU time, user + system of every
process cargo waited for, is the whole cost) and at cargo's default parallelism
(the wall time a user waits, and its CPU time: a build that compiles more side
by side when it has the jobs costs more there). The builds take turns, round
after round, and the medians are compared.

  bench/clean_build.py [--runs 5] [--source-dir DIR] [--baseline DIR] [--keep]

Prints each build's median CPU, -j1 wall, default -j wall and default -j CPU
seconds, and the ratios of ours to each peer. Needs cargo, the configured
rustc, cmake, g++ and clang++.
"""

import argparse
import glob
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from registry import add_to_directory_source, replacing_crates_io  # noqa: E402

DEBIAN_REGISTRY = "/usr/share/cargo/registry"
PEERS = [("tokio-macros", "tokio_macros", "librust-tokio-macros-dev"),
         ("async-attributes", "async_attributes", "librust-async-attributes-dev")]
MODES = [("clean", "-j1"), ("clean", None), ("marginal", "-j1"), ("marginal", None)]


def clean_env():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("CARGO_", "RUSTFLAGS", "RUSTC_WRAPPER", "RUSTDOC", "CXX", "HOST_CXX", "MAKEFLAGS"))
           and k != "VORNIC_MACROS_LIB"}
    if "CARGO_HOME" in os.environ:
        env["CARGO_HOME"] = os.environ["CARGO_HOME"]
    env["CARGO_NET_OFFLINE"] = "true"
    return env


def install_peers():
    missing = [pkg for name, _, pkg in PEERS if not glob.glob(os.path.join(DEBIAN_REGISTRY, f"{name}-*"))]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit(f"the peers are not installed: run as root, or apt-get install {' '.join(missing)}")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    apt_get = ["apt-get", "-o", "DPkg::Lock::Timeout=900"]
    command = [*apt_get, "install", "-y", "-qq", "--no-install-recommends", *missing]
    if subprocess.run(command, env=env).returncode != 0:
        subprocess.run([*apt_get, "update", "-qq"], env=env, check=True)
        subprocess.run(command, env=env, check=True)


def peer_version(name):
    found = sorted(glob.glob(os.path.join(DEBIAN_REGISTRY, f"{name}-[0-9]*")))
    return os.path.basename(found[-1])[len(name) + 1:]


def package(source, work, env):
    """A directory source holding `cargo package` of the checkout at `source`; its version."""
    registry = os.path.join(work, "registry")
    os.makedirs(registry)
    subprocess.run(["cargo", "package", "-q", "--no-verify", "--allow-dirty", "--manifest-path",
                    os.path.join(source, "Cargo.toml"), "--target-dir", os.path.join(work, "package")],
                   env=env, check=True, capture_output=True)
    crate_file = glob.glob(os.path.join(work, "package", "package", "vornic_macros-*.crate"))[0]
    add_to_directory_source(crate_file, registry)
    return registry, os.path.basename(crate_file)[len("vornic_macros-"):-len(".crate")]


def one_line_crate(folder, dependency, crate, registry, env):
    os.makedirs(os.path.join(folder, "src"))
    os.makedirs(os.path.join(folder, ".cargo"))
    with open(os.path.join(folder, "Cargo.toml"), "w") as f:
        f.write(f'[package]\nname = "one"\nversion = "0.1.0"\nedition = "2021"\n\n[dependencies]\n{dependency}\n')
    with open(os.path.join(folder, "src", "main.rs"), "w") as f:
        f.write(f"extern crate {crate}; fn main() {{}}\n")
    with open(os.path.join(folder, ".cargo", "config.toml"), "w") as f:
        f.write(replacing_crates_io(registry))
    subprocess.run(["cargo", "generate-lockfile", "--offline", "-q"], cwd=folder, env=env, check=True)


def run(command, cwd, env):
    proc = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(command)} failed in {cwd}:\n{proc.stdout}{proc.stderr}")


def measure(command, cwd, env):
    """(CPU seconds, wall seconds) of one run of `command`."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    run(command, cwd, env)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wall


class CargoBuild:
    """The one-line crate on one macro crate, built clean or marginally."""

    def __init__(self, label, folder, macro_package, env):
        self.label, self.folder, self.macro_package, self.env = label, folder, macro_package, env

    def __call__(self, mode, jobs):
        build = ["cargo", "build", "--offline", "-q"] + ([jobs] if jobs else [])
        if mode == "clean":
            target = os.path.join(self.folder, "target-clean")
            shutil.rmtree(target, ignore_errors=True)
        else:
            target = os.path.join(self.folder, "target-marginal")
            env = dict(self.env, CARGO_TARGET_DIR=target)
            if not os.path.isdir(target):
                run(build, self.folder, env)
            run(["cargo", "clean", "--offline", "-q", "-p", self.macro_package, "-p", "one"], self.folder, env)
        return measure(build, self.folder, dict(self.env, CARGO_TARGET_DIR=target))


class CMakeBuild:
    """The plug-in alone through CMake, from a fresh build folder."""

    def __init__(self, source, folder, env):
        self.label, self.source, self.folder, self.env = "ours, CMake", source, folder, env

    def __call__(self, mode, jobs):
        shutil.rmtree(self.folder, ignore_errors=True)
        parallel = "1" if jobs else str(os.cpu_count())
        return measure(["sh", "-c", f"cmake -S '{self.source}' -B '{self.folder}' -DVORNIC_BUILD_TESTS=OFF "
                        f"-DVORNIC_BUILD_BENCH=OFF >/dev/null && "
                        f"cmake --build '{self.folder}' --target vornic_macros -j{parallel} >/dev/null"],
                       self.source, self.env)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="rounds of every build (default 5)")
    parser.add_argument("--source-dir", default=os.path.join(HERE, ".."))
    parser.add_argument("--baseline", help="another checkout of the project to build alongside, with g++")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    source = os.path.abspath(args.source_dir)
    env = clean_env()
    install_peers()

    work = tempfile.mkdtemp(prefix="vornic-clean-build-")
    try:
        builds = []
        ours = [("ours, g++", source, "g++"), ("ours, clang++", source, "clang++")]
        if args.baseline:
            ours.append((f"baseline ({args.baseline}), g++", os.path.abspath(args.baseline), "g++"))
        packaged = {}
        for label, tree, cxx in ours:
            if tree not in packaged:
                packaged[tree] = package(tree, os.path.join(work, f"registry-{len(packaged)}"), env)
            registry, version = packaged[tree]
            folder = os.path.join(work, f"ours-{len(builds)}")
            one_line_crate(folder, f'vornic_macros = "={version}"', "vornic_macros", registry, env)
            builds.append(CargoBuild(label, folder, "vornic_macros", dict(env, CXX=cxx)))
        for name, crate, _ in PEERS:
            folder = os.path.join(work, name)
            one_line_crate(folder, f'{name} = "={peer_version(name)}"', crate, DEBIAN_REGISTRY, env)
            builds.append(CargoBuild(name, folder, name, env))
        cmake = CMakeBuild(source, os.path.join(work, "cmake-build"), env)
        turns = [(build, mode, jobs) for build in builds for mode, jobs in MODES]
        turns += [(cmake, "clean", "-j1"), (cmake, "clean", None)]

        results = {}
        for round_ in range(args.runs):
            # Each round starts one build later, so that none always runs first.
            shift = round_ * len(MODES) % len(turns)
            for build, mode, jobs in turns[shift:] + turns[:shift]:
                results.setdefault((build.label, mode, jobs), []).append(build(mode, jobs))
            print(f"round {round_ + 1}/{args.runs} done", file=sys.stderr)
        report(results, [b.label for b in builds] + [cmake.label], args.runs, env)
        with open(os.path.join(work, "results.json"), "w") as f:
            json.dump({" ".join(str(k) for k in key): runs for key, runs in results.items()}, f)
    finally:
        if args.keep:
            print(f"work folder kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


def report(results, labels, runs, env):
    def median(label, mode, jobs, which):
        found = results.get((label, mode, jobs))
        return statistics.median(r[which] for r in found) if found else None

    rustc = subprocess.run(["rustc", "-V"], capture_output=True, text=True, env=env).stdout.strip()
    compilers = "; ".join(subprocess.run([c, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
                          for c in ("g++", "clang++") if shutil.which(c))
    print(f"median of {runs} interleaved rounds; {rustc}; {compilers}; {os.cpu_count()} cores")
    figures = {}
    for mode in ("clean", "marginal"):
        print(f"\n{mode}:\n")
        print("| build | CPU s | -j1 wall s | default -j wall s | default -j CPU s |")
        print("| --- | --- | --- | --- | --- |")
        for label in labels:
            row = (median(label, mode, "-j1", 0), median(label, mode, "-j1", 1), median(label, mode, None, 1),
                   median(label, mode, None, 0))
            if row[0] is None:
                continue
            figures[(label, mode)] = row
            print(f"| {label} | " + " | ".join(f"{x:.2f}" for x in row) + " |")
    print("\nratios (CPU, -j1 wall, default -j wall, default -j CPU):\n")
    print("| ours | build | vs tokio-macros | vs async-attributes |")
    print("| --- | --- | --- | --- |")
    for label in labels:
        if label in [p[0] for p in PEERS]:
            continue
        for mode in ("clean", "marginal"):
            if (label, mode) not in figures:
                continue
            cells = []
            for peer, _, _ in PEERS:
                ratio = [a / b for a, b in zip(figures[(label, mode)], figures[(peer, mode)])]
                cells.append(" / ".join(f"{r:.2f}" for r in ratio))
            print(f"| {label} | {mode} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
