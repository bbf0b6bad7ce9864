#!/usr/bin/env python3
"""Refusal tables: small crates compiled by rustc through the plug-in.

Every tests/e2e/refusals/*.table file holds cases. A case starts with a line

    === TITLE

and runs to the next `===` line or the end of the file. Text before the first
case is a comment, except `//@` lines there, which apply to every case of the
file. Inside a case:

  * Source lines are indented by two spaces; the indent is removed when the
    crate is written. Blank lines are blank source lines.
  * Lines starting with `//` in column 1 are marker lines. They stay in the
    crate as comments, so line numbers are the case's own: line 1 is the line
    after the `===` header.

        //    ^^^^ MESSAGE       an expected error on the nearest non-blank
                                 source line above: the first caret is the start column,
                                 one past the last caret the end column (as in
                                 rustc's JSON). Columns count from the character
                                 after `//`, which sits above the first
                                 character of the (unindented) source line.
        //~ L:C-L:C MESSAGE      an expected error at an explicit span, for
                                 spans over several lines or of zero width.
        //@ KEY[: VALUE]         a directive (below).

    A MESSAGE beginning with `warning: ` expects a warning instead. Only the
    primary span of a diagnostic counts (the first one, when there are several).
    A MESSAGE may start with a release tag, `[1.85] MESSAGE`: that release's
    wording of rustc's error at that span (tests/support/wording.py).

Directives:

    //@ test                     compile with --test
    //@ compiles                 the crate must compile; nothing else is checked
    //@ run                      compile and run: stdout must be exactly the
                                 `stdout` lines (none: empty), the exit status 0
    //@ stdout: TEXT             one expected line of stdout (repeatable, in
                                 order; implies `run`)
    //@ passed: NAME             compile with --test, run the tests: NAME passes
                                 (repeatable; a name listed twice runs twice)
    //@ failed: NAME             ... NAME fails
    //@ warnings                 warnings are compared too (also implied by an
                                 expected warning); otherwise they are ignored
    //@ flags: WORDS             extra rustc arguments
    //@ edition: YEAR            default 2021

A case with expected errors must fail to compile with exactly those errors
(message and primary span). Each case is its own crate named `case`, compiled
with --error-format=json against examples/vornic_rt and the crate `probe`
(probe.rs beside this script: runtimes that report which one was made).

Prints one line per case (failures followed by details) and, last,
`N passed, M failed`; exits 1 on any failure.
"""

import argparse
import concurrent.futures
import dataclasses
import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

COMPILE_TIMEOUT = 300
RUN_TIMEOUT = 60
HERE = os.path.dirname(os.path.abspath(__file__))

CARET = re.compile(r"^//( *)(\^+)(?: (.*))?$")
EXPLICIT = re.compile(r"^//~ (\d+):(\d+)-(\d+):(\d+) (.*)$")
DIRECTIVE = re.compile(r"^//@ ?([a-z-]+)(?:: ?(.*))?$")
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from wording import for_release, rustc_release, split_release_tag  # noqa: E402

TEST_LINE = re.compile(r"^test (.+?) \.\.\. (ok|FAILED|ignored)(?:,.*)?$")


@dataclasses.dataclass
class Case:
    table: str
    line: int  # of the `===` header in the table
    title: str
    source: list = dataclasses.field(default_factory=list)
    entries: list = dataclasses.field(default_factory=list)  # (releases, "L:C-L:C", (level, "L:C-L:C", message))
    expected: list = dataclasses.field(default_factory=list)  # the entries for the rustc in use
    test: bool = False
    compiles: bool = False
    run: bool = False
    stdout: list = dataclasses.field(default_factory=list)
    passed: list = dataclasses.field(default_factory=list)
    failed: list = dataclasses.field(default_factory=list)
    warnings: bool = False
    flags: list = dataclasses.field(default_factory=list)
    edition: str = "2021"
    problems: list = dataclasses.field(default_factory=list)

    @property
    def label(self):
        return f"{os.path.basename(self.table)}:{self.line} {self.title}"

    @property
    def runs(self):
        return bool(self.run or self.stdout or self.passed or self.failed)


def expectation(case, message, loc):
    releases, message = split_release_tag(message)
    level = "error"
    if message.startswith("warning: "):
        level, message = "warning", message[len("warning: "):]
        case.warnings = True
    case.entries.append((releases, loc, (level, loc, message)))


def apply_directive(case, key, value, where):
    value = value if value is not None else ""
    if key == "test":
        case.test = True
    elif key == "compiles":
        case.compiles = True
    elif key == "run":
        case.run = True
    elif key == "stdout":
        case.stdout.append(value)
    elif key in ("passed", "failed"):
        case.test = True
        getattr(case, key).append(value.strip())
    elif key == "warnings":
        case.warnings = True
    elif key == "flags":
        case.flags.extend(shlex.split(value))
    elif key == "edition":
        case.edition = value.strip()
    else:
        case.problems.append(f"{where}: unknown directive {key!r}")


def parse_table(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = []  # (key, value, line) of the file-wide directives
    cases = []
    case = None
    last_source = None  # case line number of the nearest source line
    for number, line in enumerate(lines, 1):
        if line.startswith("==="):
            case = Case(table=path, line=number, title=line[3:].strip())
            for key, value, where in header:
                apply_directive(case, key, value, f"line {where}")
            cases.append(case)
            last_source = None
            continue
        if case is None:
            m = DIRECTIVE.match(line)
            if m:
                header.append((m.group(1), m.group(2), number))
            continue
        here = len(case.source) + 1
        if line.startswith("//"):
            case.source.append(line)
            m = CARET.match(line)
            if m:
                if last_source is None:
                    case.problems.append(f"line {number}: carets without a source line above")
                    continue
                start = len(m.group(1)) + 1
                end = start + len(m.group(2))
                expectation(case, m.group(3) or "", f"{last_source}:{start}-{last_source}:{end}")
                continue
            m = EXPLICIT.match(line)
            if m:
                expectation(case, m.group(5), "{}:{}-{}:{}".format(*m.group(1, 2, 3, 4)))
                continue
            m = DIRECTIVE.match(line)
            if m:
                apply_directive(case, m.group(1), m.group(2), f"line {number}")
                continue
            if re.match(r"^// *\^|^//[~@]", line):
                case.problems.append(f"line {number}: malformed marker line")
            continue  # a plain comment
        if line.strip() == "":
            case.source.append("")
            continue
        if not line.startswith("  "):
            case.problems.append(f"line {number}: source lines are indented by two spaces")
            continue
        case.source.append(line[2:])
        last_source = here
    for c in cases:
        while c.source and c.source[-1] == "":
            c.source.pop()
        if not (c.entries or c.compiles or c.runs):
            c.problems.append("the case expects nothing (no error, `compiles`, `run`, `stdout` or `passed`)")
        if any(item[0] == "error" for _, _, item in c.entries) and (c.compiles or c.runs):
            c.problems.append("a case expecting errors cannot also compile or run")
    return cases


class Runner:
    def __init__(self, args, work):
        self.rustc = args.rustc
        self.plugin = os.path.abspath(args.plugin)
        self.runner = shlex.split(args.runner or "")
        self.source_dir = os.path.abspath(args.source_dir)
        self.work = work
        self.deps = os.path.join(work, "deps")
        self.env = dict(os.environ)
        self.env.pop("RUSTFLAGS", None)
        self.env["RUST_BACKTRACE"] = "0"

    def externs(self):
        return ["--extern", f"vornic_macros={self.plugin}",
                "-L", f"dependency={self.deps}", "-L", f"dependency={os.path.dirname(self.plugin)}"]

    def build_deps(self):
        os.makedirs(self.deps, exist_ok=True)
        rt = os.path.join(self.deps, "libvornic_rt.rlib")
        probe = os.path.join(self.deps, "libprobe.rlib")
        steps = [
            ("examples/vornic_rt", os.path.join(self.source_dir, "examples", "vornic_rt", "src", "lib.rs"),
             "vornic_rt", rt, []),
            ("probe.rs", os.path.join(HERE, "probe.rs"), "probe", probe, ["--extern", f"vornic_rt={rt}"]),
        ]
        for what, src, name, out, extra in steps:
            cmd = [self.rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", name,
                   "-C", "debuginfo=0", *self.externs(), *extra, src, "-o", out]
            proc = subprocess.run(cmd, capture_output=True, text=True, env=self.env, timeout=COMPILE_TIMEOUT)
            if proc.returncode != 0:
                return f"compiling {what} failed:\n{proc.stderr}"
        self.rt, self.probe = rt, probe
        return None

    def compile(self, case, out_dir, root):
        binary = os.path.join(out_dir, "case")
        cmd = [self.rustc, "--edition", case.edition, "--crate-name", "case", "--error-format=json",
               *self.externs(), "--extern", f"vornic_rt={self.rt}", "--extern", f"probe={self.probe}",
               "-C", "debuginfo=0", "-o", binary]
        if case.test:
            cmd.append("--test")
        cmd += case.flags
        cmd.append(os.path.basename(root))  # relative, so messages naming the file read `case.rs`
        proc = subprocess.run(cmd, capture_output=True, text=True, env=self.env,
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
        return proc.returncode, diagnostics, other, binary

    @staticmethod
    def location(root, d):
        """`L:C-L:C` of the primary span, prefixed with the file when it is not the case's."""
        primary = next((s for s in d.get("spans") or [] if s.get("is_primary")), None)
        if primary is None:
            return "-"
        loc = "{}:{}-{}:{}".format(primary["line_start"], primary["column_start"],
                                   primary["line_end"], primary["column_end"])
        if os.path.join(os.path.dirname(root), primary.get("file_name", "")) != root:
            loc = f"{primary.get('file_name')}:{loc}"
        return loc

    @staticmethod
    def level(d):
        level = d.get("level", "")
        message = d.get("message", "")
        if level.startswith("error"):
            if message.startswith("aborting due to") and not d.get("spans"):
                return None
            return "error"
        if level == "warning":
            if re.match(r"\d+ warnings? emitted", message):
                return None
            return "warning"
        return None

    @staticmethod
    def rendered(diagnostics):
        return "\n".join((d.get("rendered") or d.get("message", "")).rstrip() for d in diagnostics
                         if d.get("level", "").startswith(("error", "warning")))

    def run_case(self, index, case):
        if case.problems:
            return False, "bad case:\n" + "\n".join(case.problems)
        out_dir = os.path.join(self.work, f"{index:03d}")
        os.makedirs(out_dir, exist_ok=True)
        root = os.path.join(out_dir, "case.rs")
        with open(root, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in case.source))
        try:
            rc, diagnostics, other, binary = self.compile(case, out_dir, root)
            if rc < 0 or any("internal compiler error" in d.get("level", "") for d in diagnostics):
                return False, "rustc crashed:\n" + self.rendered(diagnostics) + "\n".join(other)
            problems = self.compare(case, root, rc, diagnostics)
            if problems:
                return False, problems + "\n--- rustc said:\n" + (self.rendered(diagnostics) or "(nothing)")
            if case.runs:
                return self.run_binary(case, binary, out_dir)
            return True, ""
        except subprocess.TimeoutExpired as e:
            return False, f"timed out: {e.cmd[0] if isinstance(e.cmd, list) else e.cmd}"

    def compare(self, case, root, rc, diagnostics):
        errors_expected = any(level == "error" for level, _, _ in case.expected)
        if errors_expected and rc == 0:
            return "compiled, but errors were expected"
        levels = ("error", "warning") if case.warnings else ("error",)
        actual = [(self.level(d), self.location(root, d), d.get("message", "")) for d in diagnostics]
        actual = [a for a in actual if a[0] in levels]
        missing = list(case.expected)
        unexpected = []
        for item in actual:
            if item in missing:
                missing.remove(item)
            else:
                unexpected.append(item)
        lines = [f"missing:    {lvl} {loc} {msg}" for lvl, loc, msg in missing]
        lines += [f"unexpected: {lvl} {loc} {msg}" for lvl, loc, msg in unexpected]
        if not lines and not errors_expected and rc != 0:
            lines.append("compilation failed")
        return "\n".join(lines)

    def run_binary(self, case, binary, out_dir):
        cmd = self.runner + [binary] + (["--test-threads", "1", "--color", "never"] if case.test else [])
        proc = subprocess.run(cmd, capture_output=True, text=True, env=self.env,
                              timeout=RUN_TIMEOUT, cwd=out_dir)
        problems = []
        if case.test:
            outcome = {"ok": [], "FAILED": [], "ignored": []}
            for line in proc.stdout.splitlines():
                m = TEST_LINE.match(line.strip())
                if m:
                    outcome[m.group(2)].append(m.group(1))
            for key, expected in (("ok", case.passed), ("FAILED", case.failed)):
                if sorted(outcome[key]) != sorted(expected):
                    problems.append(f"{key}: expected {sorted(expected)}, got {sorted(outcome[key])}")
            if (proc.returncode != 0) != bool(case.failed):
                problems.append(f"test binary exit status {proc.returncode}")
        else:
            if proc.returncode != 0:
                problems.append(f"exit status {proc.returncode}")
            expected = "".join(line + "\n" for line in case.stdout)
            if proc.stdout != expected:
                problems.append(f"stdout: expected {expected!r}, got {proc.stdout!r}")
        if problems:
            return False, "\n".join(problems) + "\n--- output:\n" + (proc.stdout + proc.stderr).rstrip()
        return True, ""


def covered(case, loc):
    """The case's source text in the span `loc` (lines joined with a newline)."""
    l1, c1, l2, c2 = map(int, re.split(r"[:-]", loc))
    lines = case.source[l1 - 1:l2]
    if not lines:
        return "?"
    if l1 == l2:
        return lines[0][c1 - 1:c2 - 1]
    return "\n".join([lines[0][c1 - 1:]] + lines[1:-1] + [lines[-1][:c2 - 1]])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", required=True, help="path to libvornic_macros.so")
    parser.add_argument("--runner", help="command that runs a built program (e.g. qemu-aarch64-static -L ROOT)")
    parser.add_argument("--rustc", default=os.environ.get("RUSTC", "rustc"))
    parser.add_argument("--source-dir", default=os.path.join(HERE, "..", "..", ".."), help="repository root")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    parser.add_argument("--list", action="store_true",
                        help="only print each case's expectations with the source text they cover")
    parser.add_argument("filters", nargs="*", help="run only cases whose `table:line title` contains one")
    args = parser.parse_args()

    if shutil.which(args.rustc) is None and not os.path.isfile(args.rustc):
        print(f"rustc not found: {args.rustc}", file=sys.stderr)
        return 2
    if not os.path.isfile(args.plugin):
        print(f"plug-in not found: {args.plugin}", file=sys.stderr)
        return 2
    cases = []
    for table in sorted(glob.glob(os.path.join(HERE, "*.table"))):
        cases += parse_table(table)
    if args.filters:
        cases = [c for c in cases if any(f in c.label for f in args.filters)]
    if not cases:
        print("no cases found", file=sys.stderr)
        return 2
    release = rustc_release(args.rustc)
    for case in cases:
        case.expected = for_release(case.entries, release)

    if args.list:
        for case in cases:
            print(case.label)
            for problem in case.problems:
                print(f"    bad case: {problem}")
            for level, loc, message in case.expected:
                print(f"    {level} {loc} {message}  <<{covered(case, loc)}>>")
        return 0

    work = tempfile.mkdtemp(prefix="vornic-refusals-")
    passed = failed = 0
    try:
        runner = Runner(args, work)
        problem = runner.build_deps()
        if problem:
            print(problem.rstrip())
            for case in cases:
                print(f"FAIL {case.label} (no runtime)")
            print(f"0 passed, {len(cases)} failed")
            return 1

        def one(item):
            index, case = item
            try:
                return runner.run_case(index, case)
            except Exception as e:  # report it and go on
                return False, f"harness error: {e!r}"

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for case, (ok, detail) in zip(cases, pool.map(one, enumerate(cases))):
                if ok:
                    passed += 1
                    print(f"PASS {case.label}", flush=True)
                else:
                    failed += 1
                    print(f"FAIL {case.label}")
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
