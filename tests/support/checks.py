"""A tally of named checks, printed as PASS/FAIL lines as they are made."""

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
