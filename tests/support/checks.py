"""A tally of named checks, printed as PASS/FAIL lines as they are made, and
the parallel runner that the end-to-end suites share."""

import concurrent.futures
import sys


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def report(self, name, problem, note=""):
        """Records one check: `problem` is None when it passed, else what went wrong."""
        if problem is None:
            self.passed += 1
            print(f"PASS {name}" + (f": {note}" if note else ""), flush=True)
        else:
            self.failed += 1
            print(f"FAIL {name}")
            for line in str(problem).rstrip().splitlines():
                print(f"    {line}")
            sys.stdout.flush()

    def summary(self):
        """Prints the tally; the exit status: 1 when anything failed."""
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


def run_parallel(checks, items, label, run, jobs):
    """Runs `run(item)`, which returns (ok, detail), for every item on `jobs`
    threads, and reports each under `label(item)` in the items' order as its
    result comes in. A harness error in one item fails that item alone."""

    def one(item):
        try:
            return run(item)
        except Exception as e:  # report it and go on
            return False, f"harness error: {e!r}"

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for item, (ok, detail) in zip(items, pool.map(one, items)):
            checks.report(label(item), None if ok else detail)


def fail_all(checks, items, label, problem):
    """Reports every item failed for one cause (a setup that did not build)."""
    print(problem.rstrip())
    for item in items:
        checks.report(label(item), "not run: the setup above failed")
