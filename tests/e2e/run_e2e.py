#!/usr/bin/env python3
"""End-to-end tests: real Rust programs compiled by rustc through the plug-in.

Each case is a Rust source under tests/e2e/cases/: either NAME.rs, or a
directory NAME/ whose main.rs is the crate root (for cases with modules).
Its expectations are `//@` comment lines in the crate root:

    //@ mode: run                  compile, run, compare stdout exactly
    //@ mode: error                compilation must fail with exactly the listed errors
    //@ mode: test                 compile with --test, run, check test outcomes

    //@ stdout: TEXT               run: one expected line of stdout (repeatable, in order;
                                   `//@ stdout:` alone is an empty line); a sidecar
                                   NAME.stdout (or NAME/stdout) replaces these
    //@ exit-code: N               run: expected exit status (default 0)
    //@ error: L:C-L:C MESSAGE     error: one expected error, its primary span (1-based
                                   line:column, end exclusive, as in rustc's JSON) and its
                                   exact message (repeatable; every error must be listed);
                                   `[1.85] MESSAGE` is release 1.85's wording of the error
                                   at that span (tests/support/wording.py)
    //@ passed: NAME               test: a test expected to pass (repeatable)
    //@ failed: NAME               test: a test expected to fail (repeatable)
    //@ ignored: NAME              test: a test expected to be ignored (repeatable)
    //@ rustc-flags: FLAGS         extra rustc arguments (shell words, repeatable); with a
                                   `-Z` option among them, the case is compiled with
                                   RUSTC_BOOTSTRAP=1, so that stable compilers take it
    //@ edition: YEAR              default 2021
    //@ editions: YEAR YEAR ...    the same case once in a crate of each edition, each
                                   run named NAME@YEAR (the expectations hold for all)
    //@ allow-warnings             run/test: a warning does not fail the case

Every case is compiled with --error-format=json; in run and test modes any
warning fails the case unless `allow-warnings` is given. The example runtime
examples/vornic_rt is compiled once per run and shared by all cases.

Prints one line per case and, last, `N passed, M failed`; exits 1 on any failure.
"""

import argparse
import concurrent.futures
import dataclasses
import difflib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wording import for_release, rustc_release, split_release_tag  # noqa: E402

COMPILE_TIMEOUT = 300
RUN_TIMEOUT = 60

DIRECTIVE = re.compile(r"^\s*//@\s*([a-z-]+)\s*(?::\s?(.*))?$")
LOCATION = re.compile(r"^(\d+):(\d+)-(\d+):(\d+)\s+(.*)$")
TEST_LINE = re.compile(r"^test (.+?) \.\.\. (ok|FAILED|ignored)(?:,.*)?$")


@dataclasses.dataclass
class Case:
    name: str
    root: str  # crate root source file
    mode: str = ""
    stdout: list = dataclasses.field(default_factory=list)
    stdout_file: str = ""
    exit_code: int = 0
    errors: list = dataclasses.field(default_factory=list)  # (releases, location, (location, message))
    passed: list = dataclasses.field(default_factory=list)
    failed: list = dataclasses.field(default_factory=list)
    ignored: list = dataclasses.field(default_factory=list)
    flags: list = dataclasses.field(default_factory=list)
    edition: str = "2021"
    editions: list = dataclasses.field(default_factory=list)
    allow_warnings: bool = False
    problems: list = dataclasses.field(default_factory=list)


def parse_case(name, root, sidecar):
    case = Case(name=name, root=root)
    with open(root, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        m = DIRECTIVE.match(line)
        if not m:
            continue
        key, value = m.group(1), m.group(2)
        has_value = value is not None
        value = value if has_value else ""
        if key == "mode":
            if value.strip() not in ("run", "error", "test"):
                case.problems.append(f"line {number}: unknown mode {value!r}")
            case.mode = value.strip()
        elif key == "stdout":
            case.stdout.append(value)
        elif key == "exit-code":
            try:
                case.exit_code = int(value)
            except ValueError:
                case.problems.append(f"line {number}: bad exit-code {value!r}")
        elif key == "error":
            em = LOCATION.match(value.strip())
            if not em:
                case.problems.append(f"line {number}: expected `error: L:C-L:C MESSAGE`, got {value!r}")
                continue
            loc = "{}:{}-{}:{}".format(*em.group(1, 2, 3, 4))
            releases, message = split_release_tag(em.group(5))
            case.errors.append((releases, loc, (loc, message)))
        elif key in ("passed", "failed", "ignored"):
            getattr(case, key).append(value.strip())
        elif key == "rustc-flags":
            case.flags.extend(shlex.split(value))
        elif key == "edition":
            case.edition = value.strip()
        elif key == "editions":
            case.editions = value.split()
            if not case.editions:
                case.problems.append(f"line {number}: `editions:` names no edition")
        elif key == "allow-warnings":
            case.allow_warnings = True
        else:
            case.problems.append(f"line {number}: unknown directive {key!r}")
    if not case.mode:
        case.problems.append("no `//@ mode:` line")
    if sidecar and os.path.isfile(sidecar):
        case.stdout_file = sidecar
    if case.mode == "error" and not case.errors:
        case.problems.append("mode error needs at least one `//@ error:` line")
    return case


def per_edition(case):
    """The case, or one copy of it per edition its `editions:` line names."""
    if not case.editions:
        return [case]
    return [dataclasses.replace(case, name=f"{case.name}@{year}", edition=year) for year in case.editions]


def discover(cases_dir):
    cases = []
    for entry in sorted(os.listdir(cases_dir)):
        path = os.path.join(cases_dir, entry)
        if entry.endswith(".rs") and os.path.isfile(path):
            name = entry[:-3]
            cases += per_edition(parse_case(name, path, os.path.join(cases_dir, name + ".stdout")))
        elif os.path.isdir(path) and os.path.isfile(os.path.join(path, "main.rs")):
            cases += per_edition(parse_case(entry, os.path.join(path, "main.rs"), os.path.join(path, "stdout")))
    return cases


class Runner:
    def __init__(self, args, work):
        self.rustc = args.rustc
        self.release = rustc_release(args.rustc)
        self.plugin = os.path.abspath(args.plugin)
        self.runner = shlex.split(args.runner or "")
        self.source_dir = os.path.abspath(args.source_dir)
        self.work = work
        self.rt_dir = os.path.join(work, "deps")
        self.rt_rlib = os.path.join(self.rt_dir, "libvornic_rt.rlib")
        self.env = dict(os.environ)
        self.env.pop("RUSTFLAGS", None)
        self.env["RUST_BACKTRACE"] = "0"
        self.env["CARGO_TERM_COLOR"] = "never"

    def build_runtime(self):
        os.makedirs(self.rt_dir, exist_ok=True)
        cmd = [self.rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", "vornic_rt",
               "--extern", f"vornic_macros={self.plugin}", "-C", "debuginfo=0",
               os.path.join(self.source_dir, "examples", "vornic_rt", "src", "lib.rs"),
               "-o", self.rt_rlib]
        proc = subprocess.run(cmd, capture_output=True, text=True, env=self.env, timeout=COMPILE_TIMEOUT)
        if proc.returncode != 0:
            return "compiling examples/vornic_rt failed:\n" + proc.stderr
        return None

    def compile(self, case, out_dir, test):
        output = os.path.join(out_dir, "case")
        crate = re.sub(r"\W", "_", case.name)
        if crate[:1].isdigit():
            crate = "case_" + crate
        cmd = [self.rustc, "--edition", case.edition, "--crate-name", crate, "--error-format=json",
               "--extern", f"vornic_rt={self.rt_rlib}", "--extern", f"vornic_macros={self.plugin}",
               "-L", f"dependency={self.rt_dir}", "-L", f"dependency={os.path.dirname(self.plugin)}",
               "-C", "debuginfo=0", "-o", output]
        if test:
            cmd.append("--test")
        cmd += case.flags
        cmd.append(os.path.abspath(case.root))
        env = self.env
        if any(flag.startswith("-Z") for flag in case.flags):
            env = dict(env, RUSTC_BOOTSTRAP="1")  # unstable options on a stable compiler
        proc = subprocess.run(cmd, capture_output=True, text=True, env=env,
                              timeout=COMPILE_TIMEOUT, cwd=out_dir)
        diagnostics, other = [], []
        for line in proc.stderr.splitlines():
            try:
                d = json.loads(line)
            except ValueError:
                other.append(line)
                continue
            if isinstance(d, dict) and d.get("$message_type", "diagnostic") == "diagnostic":
                diagnostics.append(d)
        return proc.returncode, diagnostics, other, output, cmd

    def location(self, case, diagnostic):
        spans = diagnostic.get("spans") or []
        primary = next((s for s in spans if s.get("is_primary")), None)
        if primary is None:
            return "-"
        loc = "{}:{}-{}:{}".format(primary["line_start"], primary["column_start"],
                                   primary["line_end"], primary["column_end"])
        file_name = primary.get("file_name", "")
        if os.path.abspath(os.path.join(self.work, file_name)) != os.path.abspath(case.root) and \
                os.path.abspath(file_name) != os.path.abspath(case.root):
            loc = f"{file_name}:{loc}"
        return loc

    @staticmethod
    def is_error(d):
        level = d.get("level", "")
        if not level.startswith("error"):
            return False
        msg = d.get("message", "")
        # The summary lines carry no span of their own.
        return not (msg.startswith("aborting due to") and not d.get("spans"))

    @staticmethod
    def rendered(diagnostics, levels=("error", "warning")):
        text = []
        for d in diagnostics:
            if d.get("level", "").startswith(levels):
                text.append((d.get("rendered") or d.get("message", "")).rstrip())
        return "\n".join(text)

    def run_case(self, case):
        if case.problems:
            return False, "bad case file:\n" + "\n".join(case.problems)
        out_dir = os.path.join(self.work, "cases", case.name)
        os.makedirs(out_dir, exist_ok=True)
        try:
            if case.mode == "error":
                return self.check_error(case, out_dir)
            return self.check_run(case, out_dir, test=(case.mode == "test"))
        except subprocess.TimeoutExpired as e:
            return False, f"timed out: {' '.join(map(str, e.cmd)) if isinstance(e.cmd, list) else e.cmd}"

    def check_error(self, case, out_dir):
        rc, diagnostics, other, _, cmd = self.compile(case, out_dir, test=False)
        if rc == 0:
            return False, "compiled, but errors were expected"
        if rc < 0 or any("internal compiler error" in d.get("level", "") for d in diagnostics):
            return False, "rustc crashed:\n" + self.rendered(diagnostics) + "\n".join(other)
        actual = [(self.location(case, d), d.get("message", "")) for d in diagnostics if self.is_error(d)]
        missing = for_release(case.errors, self.release)
        unexpected = []
        for item in actual:
            if item in missing:
                missing.remove(item)
            else:
                unexpected.append(item)
        if not missing and not unexpected:
            return True, ""
        lines = []
        for loc, msg in missing:
            lines.append(f"missing error:    {loc} {msg}")
        for loc, msg in unexpected:
            lines.append(f"unexpected error: {loc} {msg}")
        return False, "\n".join(lines) + "\n--- rustc said:\n" + self.rendered(diagnostics, ("error",))

    def check_warnings(self, case, diagnostics):
        if case.allow_warnings:
            return None
        warnings = [d for d in diagnostics if d.get("level") == "warning"
                    and not d.get("message", "").endswith("warning emitted")
                    and not re.match(r"\d+ warnings? emitted", d.get("message", ""))]
        if warnings:
            return "unexpected warnings:\n" + self.rendered(warnings, ("warning",))
        return None

    def check_run(self, case, out_dir, test):
        rc, diagnostics, other, binary, cmd = self.compile(case, out_dir, test=test)
        if rc != 0:
            return False, "compilation failed:\n" + self.rendered(diagnostics) + "\n".join(other)
        problem = self.check_warnings(case, diagnostics)
        if problem:
            return False, problem
        run = self.runner + [binary]
        if test:
            run += ["--color", "never"]
        proc = subprocess.run(run, capture_output=True, text=True, env=self.env,
                              timeout=RUN_TIMEOUT, cwd=out_dir)
        if test:
            return self.check_tests(case, proc)
        problems = []
        if proc.returncode != case.exit_code:
            problems.append(f"exit status {proc.returncode}, expected {case.exit_code}")
        if case.stdout_file:
            with open(case.stdout_file, encoding="utf-8") as f:
                expected = f.read()
        else:
            expected = "".join(line + "\n" for line in case.stdout)
        if proc.stdout != expected:
            diff = difflib.unified_diff(expected.splitlines(True), proc.stdout.splitlines(True),
                                        "expected stdout", "actual stdout")
            problems.append("stdout differs:\n" + "".join(diff).rstrip())
        if problems:
            if proc.stderr:
                problems.append("--- stderr:\n" + proc.stderr.rstrip())
            return False, "\n".join(problems)
        return True, ""

    def check_tests(self, case, proc):
        outcome = {"ok": [], "FAILED": [], "ignored": []}
        for line in proc.stdout.splitlines():
            m = TEST_LINE.match(line.strip())
            if m:
                outcome[m.group(2)].append(m.group(1))
        problems = []
        for key, expected in (("ok", case.passed), ("FAILED", case.failed), ("ignored", case.ignored)):
            if sorted(outcome[key]) != sorted(expected):
                problems.append(f"{key}: expected {sorted(expected)}, got {sorted(outcome[key])}")
        should_fail = bool(case.failed)
        if (proc.returncode != 0) != should_fail:
            problems.append(f"test binary exit status {proc.returncode}")
        if problems:
            return False, "\n".join(problems) + "\n--- test output:\n" + (proc.stdout + proc.stderr).rstrip()
        return True, ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", required=True, help="path to libvornic_macros.so")
    parser.add_argument("--runner", help="command that runs a built program (e.g. qemu-aarch64-static -L ROOT)")
    parser.add_argument("--rustc", default=os.environ.get("RUSTC", "rustc"),
                        help="the rustc the plug-in was built for")
    parser.add_argument("--source-dir", default=os.path.join(os.path.dirname(__file__), "..", ".."),
                        help="repository root")
    parser.add_argument("--cases", help="cases directory (default: tests/e2e/cases)")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    parser.add_argument("filters", nargs="*", help="run only cases whose name contains one of these")
    args = parser.parse_args()

    if shutil.which(args.rustc) is None and not os.path.isfile(args.rustc):
        print(f"rustc not found: {args.rustc}", file=sys.stderr)
        return 2
    if not os.path.isfile(args.plugin):
        print(f"plug-in not found: {args.plugin}", file=sys.stderr)
        return 2
    cases_dir = args.cases or os.path.join(args.source_dir, "tests", "e2e", "cases")
    cases = discover(cases_dir)
    if args.filters:
        cases = [c for c in cases if any(f in c.name for f in args.filters)]
    if not cases:
        print("no cases found", file=sys.stderr)
        return 2

    work = tempfile.mkdtemp(prefix="vornic-e2e-")
    lock = threading.Lock()
    passed = failed = 0
    try:
        runner = Runner(args, work)
        problem = runner.build_runtime()
        if problem:
            print(problem.rstrip())
            for case in cases:
                print(f"FAIL {case.name} (no runtime)")
            print(f"0 passed, {len(cases)} failed")
            return 1

        def one(case):
            try:
                return runner.run_case(case)
            except Exception as e:  # report, keep going
                return False, f"harness error: {e!r}"

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for case, (ok, detail) in zip(cases, pool.map(one, cases)):
                with lock:
                    if ok:
                        passed += 1
                        print(f"PASS {case.name}", flush=True)
                    else:
                        failed += 1
                        print(f"FAIL {case.name} [{case.mode}] {os.path.relpath(case.root, args.source_dir)}")
                        for line in detail.rstrip().splitlines():
                            print(f"    {line}")
                        sys.stdout.flush()
    finally:
        if args.keep:
            print(f"work directory kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
