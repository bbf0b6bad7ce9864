#!/usr/bin/env python3
"""The plug-in under a real rust-analyzer, driven over LSP as an editor would.

Writes a user crate outside the repository that depends on the example
runtime by path, starts rust-analyzer in it (with cargo and rustc of the
toolchain given, so its own proc-macro server runs the plug-in that cargo
builds for that same rustc), and then:

  * `initialize` (announcing `experimental/serverStatus`), `initialized`,
    opens the user's file and the runtime's file;
  * waits until the server reports itself quiescent;
  * `rust-analyzer/expandMacro` on `#[vornic_rt::main]` and on
    `#[vornic_rt::test]` must return the rewritten functions, compared token
    for token with what the macros write;
  * the diagnostics of both files name no unresolved macro, proc macro or
    extern crate of ours. Without the toolchain's rust-src the analyzer cannot
    load std; what it reports about std is listed, not counted.

No settings are sent: the analyzer runs with its defaults.
Prints one line per check and, last, `N passed, M failed`; exits 1 on any
failure and 77 (skipped) when rust-analyzer is not installed.
"""

import argparse
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

READY_TIMEOUT = 240

MAIN_RS = """\
#[vornic_rt::main]
async fn main() {
    vornic_rt::yield_now().await;
    let answer = 6 * 7;
    let _ = answer;
}

#[vornic_rt::test]
async fn adds() {
    let sum = 1 + 1;
    let _ = sum;
}
"""
EXPECTED = {
    "main": "fn main() { <::vornic_rt::System>::new().block_on(async move { "
            "vornic_rt::yield_now().await; let answer = 6 * 7; let _ = answer; }) }",
    "test": "#[::core::prelude::v1::test] fn adds() { <::vornic_rt::System>::new().block_on(async { "
            "let sum = 1 + 1; let _ = sum; }) }",
}
# Diagnostics that say our macros or crate were not loaded.
OURS = re.compile(r"vornic|proc.?macro|macro-error|unresolved-extern-crate", re.I)


class Server:
    """rust-analyzer over stdio: requests with ids, notifications kept in a queue."""

    def __init__(self, command, cwd, env, log):
        self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=log)
        self.next_id = 1
        self.replies = {}
        self.notes = queue.Queue()
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        out = self.proc.stdout
        while True:
            length = None
            while True:
                line = out.readline()
                if not line:
                    self.notes.put(None)
                    return
                line = line.strip()
                if not line:
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            message = json.loads(out.read(length))
            if "id" in message and "method" in message:
                # A request of the server's own (configuration, progress, ...): answer empty.
                self._send({"jsonrpc": "2.0", "id": message["id"], "result": None})
            elif "id" in message:
                with self.cond:
                    self.replies[message["id"]] = message
                    self.cond.notify_all()
            else:
                self.notes.put(message)

    def _send(self, message):
        data = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(data) + data)
        self.proc.stdin.flush()

    def notify(self, method, params):
        self._send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params, timeout=120):
        rid = self.next_id
        self.next_id += 1
        self._send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        deadline = time.monotonic() + timeout
        with self.cond:
            while rid not in self.replies:
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise TimeoutError(f"no reply to {method}")
                self.cond.wait(left)
            reply = self.replies.pop(rid)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error']}")
        return reply.get("result")

    def stop(self):
        try:
            self.request("shutdown", None, timeout=20)
            self.notify("exit", None)
            self.proc.wait(timeout=20)
        except (TimeoutError, RuntimeError, OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


def squeeze(text):
    """Token text without the layout: the analyzer pretty-prints its expansions."""
    return re.sub(r"\s+", "", text)


def write_user_crate(work, runtime):
    crate = os.path.join(work, "user")
    os.makedirs(os.path.join(crate, "src"))
    with open(os.path.join(crate, "Cargo.toml"), "w") as f:
        f.write(f'[package]\nname = "user"\nversion = "0.1.0"\nedition = "2021"\n\n'
                f'[dependencies]\nvornic_rt = {{ path = {json.dumps(runtime)} }}\n')
    with open(os.path.join(crate, "src", "main.rs"), "w") as f:
        f.write(MAIN_RS)
    return crate


def uri(path):
    return "file://" + os.path.abspath(path)


def open_file(server, path):
    with open(path) as f:
        text = f.read()
    server.notify("textDocument/didOpen", {"textDocument": {
        "uri": uri(path), "languageId": "rust", "version": 1, "text": text}})


def wait_quiescent(server, diagnostics, deadline):
    """Reads notifications until the server reports quiescent; keeps each file's last diagnostics."""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return "the server never reported quiescent"
        try:
            note = server.notes.get(timeout=left)
        except queue.Empty:
            continue
        if note is None:
            return "the server exited"
        method, params = note.get("method"), note.get("params") or {}
        if method == "textDocument/publishDiagnostics":
            diagnostics[params["uri"]] = params.get("diagnostics", [])
        elif method == "experimental/serverStatus" and params.get("quiescent"):
            return None


def drain(server, diagnostics, seconds):
    """Keeps reading notifications until none came for `seconds`."""
    while True:
        try:
            note = server.notes.get(timeout=seconds)
        except queue.Empty:
            return
        if note is None:
            return
        if note.get("method") == "textDocument/publishDiagnostics":
            params = note["params"]
            diagnostics[params["uri"]] = params.get("diagnostics", [])


def expand(server, path, line, column):
    return server.request("rust-analyzer/expandMacro", {
        "textDocument": {"uri": uri(path)}, "position": {"line": line, "character": column}})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True, help="repository root")
    parser.add_argument("--rust-analyzer", default="/usr/bin/rust-analyzer")
    parser.add_argument("--cargo", default=shutil.which("cargo"), help="cargo of the toolchain to use")
    parser.add_argument("--target-dir", help="cargo target folder to use (default: the user crate's)")
    parser.add_argument("--timeout", type=float, default=READY_TIMEOUT,
                        help="seconds to wait for the server to load the crate and its macros")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    analyzer = args.rust_analyzer
    if not (os.path.isfile(analyzer) and os.access(analyzer, os.X_OK)):
        print(f"skipped: no rust-analyzer at {analyzer} (Debian: apt-get install rust-web-analyzer)")
        return 77
    if not args.cargo:
        print("cargo not found", file=sys.stderr)
        return 2
    version = subprocess.run([analyzer, "--version"], capture_output=True, text=True).stdout.strip()
    cargo_dir = os.path.dirname(os.path.abspath(args.cargo))
    env = dict(os.environ)
    env["PATH"] = cargo_dir + os.pathsep + env.get("PATH", "")
    for var in ("RUSTFLAGS", "RUSTC", "RUSTC_WRAPPER", "CARGO_BUILD_TARGET"):
        env.pop(var, None)
    if args.target_dir:
        env["CARGO_TARGET_DIR"] = os.path.abspath(args.target_dir)
    else:
        env.pop("CARGO_TARGET_DIR", None)
    sysroot = subprocess.run(["rustc", "--print", "sysroot"], capture_output=True, text=True,
                             env=env).stdout.strip()
    server_program = os.path.join(sysroot, "libexec", "rust-analyzer-proc-macro-srv")
    print(f"analyzer: {version} ({analyzer})")
    print(f"toolchain: {sysroot}; proc-macro server {server_program}")

    checks = Checks()
    checks.report("the toolchain ships its proc-macro server",
                  None if os.path.isfile(server_program) else f"{server_program} is missing")
    work = tempfile.mkdtemp(prefix="vornic-lsp-")
    crate = write_user_crate(work, os.path.join(os.path.abspath(args.source_dir), "examples", "vornic_rt"))
    main_rs = os.path.join(crate, "src", "main.rs")
    runtime_rs = os.path.join(os.path.abspath(args.source_dir), "examples", "vornic_rt", "src", "lib.rs")
    log_path = os.path.join(work, "rust-analyzer.log")
    log = open(log_path, "w")
    server = Server([analyzer], crate, env, log)
    diagnostics = {}
    try:
        server.request("initialize", {
            "processId": os.getpid(), "rootUri": uri(crate),
            "workspaceFolders": [{"uri": uri(crate), "name": "user"}],
            "capabilities": {"experimental": {"serverStatusNotification": True},
                             "textDocument": {"publishDiagnostics": {}}},
        })
        server.notify("initialized", {})
        open_file(server, main_rs)
        open_file(server, runtime_rs)
        deadline = time.monotonic() + args.timeout
        problem = wait_quiescent(server, diagnostics, deadline)
        checks.report("the server becomes quiescent", problem)

        lines = MAIN_RS.splitlines()
        for name in ("main", "test"):
            attr = f"#[vornic_rt::{name}]"
            line = next(i for i, text in enumerate(lines) if text.startswith(attr))
            column = len("#[vornic_rt::") + 1
            result, problem = None, None
            # The proc-macro libraries may still be loading when the server first
            # says it is quiescent; ask again after each later quiescent report.
            while True:
                try:
                    result = expand(server, main_rs, line, column)
                except (TimeoutError, RuntimeError) as e:
                    problem = str(e)
                    break
                if result and squeeze(result.get("expansion", "")) == squeeze(EXPECTED[name]):
                    break
                if time.monotonic() >= deadline or wait_quiescent(server, diagnostics, deadline):
                    shown = json.dumps(result, indent=2) if result else "nothing"
                    problem = f"expected:\n{EXPECTED[name]}\ngot {shown}"
                    break
            checks.report(f"expandMacro on {attr} returns the rewritten function", problem)

        drain(server, diagnostics, 3)
        for label, path in (("the user's file", main_rs), ("the runtime's file", runtime_rs)):
            found = diagnostics.get(uri(path), [])
            ours = [d for d in found if OURS.search(f"{d.get('code', '')} {d.get('message', '')}")]
            others = [d for d in found if d not in ours]
            note = "; ".join(f"{d.get('code')}: {d.get('message')}" for d in others)
            checks.report(f"{label}: no diagnostic about our macros or crate",
                          "\n".join(f"{d.get('code')}: {d.get('message')} at {d.get('range')}" for d in ours) or None,
                          f"other diagnostics (std without rust-src): {note}" if note else "")
    except (TimeoutError, RuntimeError, OSError) as e:
        checks.report("rust-analyzer session", str(e))
    finally:
        server.stop()
        log.close()
        if checks.failed:
            with open(log_path) as f:
                tail = f.read()[-4000:]
            print("rust-analyzer's log (end):\n" + tail)
        if args.keep:
            print(f"work folder kept: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
