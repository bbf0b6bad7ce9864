#!/usr/bin/env python3
"""What compiling the package's build script costs: the step every clean build
of a project on vornic_macros takes before any C++ compiles.

Compiles cargo/build.rs as cargo compiles the build script of a registry
dependency (rustc's own flags, debug, no debug information), side by side with

  --baseline DIR   the build script of another checkout (say, before a change)
  a reference      a build script that only spawns one compiler and formats
                   its arguments and link arguments: what any build script
                   that compiles C++ costs at least

taking turns, round after round, and prints each one's median CPU (user +
system of rustc and the linker it runs) and wall seconds. With --instructions,
also the instructions rustc and the linker execute, counted by valgrind's
callgrind (one run each; stable on a busy machine where times are not).

  bench/build_script.py [--runs 11] [--baseline DIR] [--instructions]
"""

import argparse
import glob
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

REFERENCE = """use std::env;
use std::process::Command;

fn main() {
    let out_dir = env::var("OUT_DIR").unwrap();
    let status = Command::new("c++").arg("-c").arg(format!("{out_dir}/plugin.cpp")).status().unwrap();
    println!("cargo:rustc-link-arg=-B{out_dir}/linker {}", status.success());
}
"""


def rustc_command(script, out_dir):
    return ["rustc", "--crate-name", "build_script_build", "--edition=2021", script, "--error-format=json",
            "--json=diagnostic-rendered-ansi,artifacts,future-incompat", "--crate-type", "bin",
            "--emit=dep-info,link", "-C", "embed-bitcode=no", "-C", "metadata=0123456789abcdef",
            "--out-dir", out_dir, "--cap-lints", "allow"]


def measure(script, work):
    """(CPU seconds, wall seconds) of one compile of `script`."""
    out_dir = tempfile.mkdtemp(dir=work)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.run(rustc_command(script, out_dir), capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.exit(f"compiling {script} failed:\n{proc.stderr}")
    shutil.rmtree(out_dir)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wall


def instructions(script, work):
    """The instructions rustc and every program it runs execute compiling `script`."""
    out_dir = tempfile.mkdtemp(dir=work)
    profile = os.path.join(out_dir, "callgrind.%p")
    subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes", f"--callgrind-out-file={profile}",
                    *rustc_command(script, out_dir)], capture_output=True, check=True)
    total = 0
    for path in glob.glob(os.path.join(out_dir, "callgrind.*")):
        with open(path) as f:
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    total += int(line.split()[1])
                    break
    shutil.rmtree(out_dir)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=11, help="rounds of every compile (default 11)")
    parser.add_argument("--source-dir", default=os.path.join(HERE, ".."))
    parser.add_argument("--baseline", help="another checkout whose build script to compile alongside")
    parser.add_argument("--instructions", action="store_true", help="also count instructions with callgrind")
    args = parser.parse_args()
    if args.instructions and not shutil.which("valgrind"):
        sys.exit("--instructions needs valgrind")

    work = tempfile.mkdtemp(prefix="vornic-build-script-")
    try:
        reference = os.path.join(work, "reference.rs")
        with open(reference, "w") as f:
            f.write(REFERENCE)
        scripts = [("this tree", os.path.join(os.path.abspath(args.source_dir), "cargo", "build.rs"))]
        if args.baseline:
            scripts.append((f"baseline ({args.baseline})", os.path.join(os.path.abspath(args.baseline), "cargo",
                                                                        "build.rs")))
        scripts.append(("reference: spawns and formats", reference))

        results = {label: [] for label, _ in scripts}
        for round_ in range(args.runs):
            turn = scripts[round_ % len(scripts):] + scripts[:round_ % len(scripts)]
            for label, script in turn:
                results[label].append(measure(script, work))
        rustc = subprocess.run(["rustc", "-V"], capture_output=True, text=True).stdout.strip()
        print(f"median of {args.runs} interleaved rounds; {rustc}; {os.cpu_count()} cores\n")
        print("| build script | CPU s | wall s |" + (" instructions |" if args.instructions else ""))
        print("| --- | --- | --- |" + (" --- |" if args.instructions else ""))
        for label, script in scripts:
            cpu = statistics.median(r[0] for r in results[label])
            wall = statistics.median(r[1] for r in results[label])
            row = f"| {label} | {cpu:.3f} | {wall:.3f} |"
            if args.instructions:
                row += f" {instructions(script, work) / 1e6:.0f} M |"
            print(row)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
