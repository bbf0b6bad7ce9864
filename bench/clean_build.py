#!/usr/bin/env python3
"""What a clean build of the plug-in costs, against syn-based peers.

Builds, from nothing, a one-line crate (`extern crate X; fn main() {}`) that
depends on each of:

  ours (cargo)        vornic_macros as a registry serves it: the .crate of
                      `cargo package`, through a directory source
  async-attributes    async-std's attributes, with syn, quote, proc-macro2 and
  tokio-macros        unicode-ident; tokio's macros, likewise; both from
                      Debian's registry (librust-async-attributes-dev and
                      librust-tokio-macros-dev, installed with apt-get as root)

and the plug-in alone through CMake (configure and `--target vornic_macros`,
in a fresh build folder). Every build runs at -j1, so its wall time is the
-j1 wall time and its CPU time (user + system of every process it waited for)
is the whole cost. The variants take turns, round after round, and the
medians are compared.

  bench/clean_build.py [--runs 5] [--source-dir DIR] [--keep]

Prints each variant's median CPU and wall seconds and the ratios of ours to
each peer. Needs cargo, the configured rustc, cmake and a C++ compiler.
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
PEERS = [("async-attributes", "async_attributes", "librust-async-attributes-dev"),
         ("tokio-macros", "tokio_macros", "librust-tokio-macros-dev")]


def clean_env():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("CARGO_", "RUSTFLAGS", "RUSTC_WRAPPER", "RUSTDOC")) and k != "VORNIC_MACROS_LIB"}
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
    command = ["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing]
    if subprocess.run(command, env=env).returncode != 0:
        subprocess.run(["apt-get", "update", "-qq"], env=env, check=True)
        subprocess.run(command, env=env, check=True)


def peer_version(name):
    found = sorted(glob.glob(os.path.join(DEBIAN_REGISTRY, f"{name}-[0-9]*")))
    return os.path.basename(found[-1])[len(name) + 1:]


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


def measure(command, cwd, env, clean):
    """(CPU seconds, wall seconds) of one run of `command` after removing `clean`."""
    shutil.rmtree(clean, ignore_errors=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(command)} failed in {cwd}:\n{proc.stdout}{proc.stderr}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="rounds of every variant (default 5)")
    parser.add_argument("--source-dir", default=os.path.join(HERE, ".."))
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    source = os.path.abspath(args.source_dir)
    env = clean_env()
    install_peers()

    work = tempfile.mkdtemp(prefix="vornic-clean-build-")
    try:
        ours_registry = os.path.join(work, "registry")
        os.makedirs(ours_registry)
        subprocess.run(["cargo", "package", "-q", "--no-verify", "--allow-dirty", "--manifest-path",
                        os.path.join(source, "Cargo.toml"), "--target-dir", os.path.join(work, "package")],
                       env=env, check=True, capture_output=True)
        crate_file = glob.glob(os.path.join(work, "package", "package", "vornic_macros-*.crate"))[0]
        version = os.path.basename(crate_file)[len("vornic_macros-"):-len(".crate")]
        add_to_directory_source(crate_file, ours_registry)

        variants = []  # (label, command, cwd, folder to remove first)
        folder = os.path.join(work, "ours")
        one_line_crate(folder, f'vornic_macros = "={version}"', "vornic_macros", ours_registry, env)
        variants.append(("ours (cargo)", ["cargo", "build", "--offline", "-q", "-j1"], folder,
                         os.path.join(folder, "target")))
        for name, crate, _ in PEERS:
            folder = os.path.join(work, name)
            one_line_crate(folder, f'{name} = "={peer_version(name)}"', crate, DEBIAN_REGISTRY, env)
            variants.append((name, ["cargo", "build", "--offline", "-q", "-j1"], folder, os.path.join(folder, "target")))
        cmake_dir = os.path.join(work, "cmake-build")
        variants.append(("ours (CMake)", ["sh", "-c",
                         f"cmake -S '{source}' -B '{cmake_dir}' -DVORNIC_BUILD_TESTS=OFF -DVORNIC_BUILD_BENCH=OFF "
                         f">/dev/null && cmake --build '{cmake_dir}' --target vornic_macros -j1 >/dev/null"],
                         work, cmake_dir))

        results = {label: [] for label, *_ in variants}
        for round_ in range(args.runs):
            # Each round starts one variant later, so none always runs first.
            order = variants[round_ % len(variants):] + variants[:round_ % len(variants)]
            for label, command, cwd, clean in order:
                results[label].append(measure(command, cwd, env, clean))
            print(f"round {round_ + 1}/{args.runs} done", file=sys.stderr)

        medians = {label: (statistics.median(c for c, _ in runs), statistics.median(w for _, w in runs))
                   for label, runs in results.items()}
        rustc = subprocess.run(["rustc", "-V"], capture_output=True, text=True, env=env).stdout.strip()
        cxx = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
        print(f"clean builds at -j1, median of {args.runs} interleaved rounds; {rustc}; {cxx}; {os.cpu_count()} cores")
        print()
        print("| build | CPU s | -j1 wall s |")
        print("| --- | --- | --- |")
        for label, (cpu, wall) in medians.items():
            print(f"| {label} | {cpu:.2f} | {wall:.2f} |")
        print()
        print("| ratio | CPU | -j1 wall |")
        print("| --- | --- | --- |")
        for ours in ("ours (cargo)", "ours (CMake)"):
            for name, _, _ in PEERS:
                cpu, wall = medians[ours][0] / medians[name][0], medians[ours][1] / medians[name][1]
                print(f"| {ours} / {name} | {cpu:.2f} | {wall:.2f} |")
        print(json.dumps({"medians": medians, "runs": results}), file=open(os.path.join(work, "results.json"), "w"))
    finally:
        if args.keep:
            print(f"work folder kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
