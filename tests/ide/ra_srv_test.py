#!/usr/bin/env python3
"""The plug-in under rust-analyzer's proc-macro server (json-legacy framing).

Starts `<sysroot>/libexec/rust-analyzer-proc-macro-srv` of the toolchain the
plug-in was built for and talks to it the way the IDE does: ApiVersionCheck,
SetConfig (span mode Id), ListMacros, then ExpandMacro of `main` and `test`
on sample items. The items and attributes are encoded here as flat token
trees with span numbers chosen per token, and the replies are decoded and
compared token by token, text and span: tokens taken from the input must keep
their input span numbers, tokens the macro adds must carry the call site (0),
and so must the body's braces, which take the call site's context.

If the toolchain ships no server the test says "skipped" and passes.

Prints one line per check and, last, `N passed, M failed`; exits 1 on any failure.
"""

import argparse
import json
import os
import queue
import re
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

REQUEST_TIMEOUT = 60
NO_SUFFIX = 4294967295

CALL_SITE, DEF_SITE, MIXED_SITE = 0, 1, 2
GLOBAL_SPANS = {"def_site": DEF_SITE, "call_site": CALL_SITE, "mixed_site": MIXED_SITE}

DELIMITERS = {0: ("", ""), 1: ("(", ")"), 2: ("{", "}"), 3: ("[", "]")}
OPENERS = {"(": 1, "{": 2, "[": 3}
CLOSERS = {")": 1, "}": 2, "]": 3}

LIT_ERROR, LIT_BYTE, LIT_CHAR, LIT_INT, LIT_FLOAT, LIT_STR, LIT_STR_RAW = 0, 1, 2, 3, 4, 5, 6
LIT_BYTE_STR, LIT_BYTE_STR_RAW, LIT_C_STR, LIT_C_STR_RAW = 7, 8, 9, 10


# --- token trees -------------------------------------------------------------

class Ident:
    def __init__(self, text, span, raw=False):
        self.text, self.span, self.raw = text, span, raw


class Punct:
    def __init__(self, char, span, joint=False):
        self.char, self.span, self.joint = char, span, joint


class Literal:
    def __init__(self, kind, text, span, suffix=None, hashes=0):
        self.kind, self.text, self.span, self.suffix, self.hashes = kind, text, span, suffix, hashes


class Group:
    def __init__(self, delimiter, open_span, close_span, children):
        self.delimiter, self.open_span, self.close_span, self.children = \
            delimiter, open_span, close_span, children


TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<ident>(?:r\#)?[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>[0-9][0-9_]*(?:\.[0-9][0-9_]*)?)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<punct>[!#$%&*+,\-./:;<=>?@^|~])
  | (?P<open>[(\[{])
  | (?P<close>[)\]}])
""", re.X)


def parse(source, first_span):
    """Rust source text -> a list of token trees, spans numbered in source order."""
    span = first_span
    stack = [(None, None, [])]  # (delimiter, open span, children)
    pos = 0
    previous = None
    while pos < len(source):
        m = TOKEN.match(source, pos)
        if not m:
            raise ValueError(f"cannot tokenize sample at {source[pos:]!r}")
        pos = m.end()
        kind = m.lastgroup
        text = m.group(kind)
        if kind == "space":
            previous = None
            continue
        if isinstance(previous, Punct):
            previous.joint = kind == "punct"
        previous = None
        children = stack[-1][2]
        if kind == "ident":
            raw = text.startswith("r#")
            children.append(Ident(text[2:] if raw else text, span, raw))
        elif kind == "number":
            children.append(Literal(LIT_FLOAT if "." in text else LIT_INT, text, span))
        elif kind == "string":
            children.append(Literal(LIT_STR, text[1:-1], span))
        elif kind == "punct":
            previous = Punct(text, span)
            children.append(previous)
        elif kind == "open":
            stack.append((OPENERS[text], span, []))
        elif kind == "close":
            delimiter, open_span, inner = stack.pop()
            if delimiter != CLOSERS[text]:
                raise ValueError(f"unbalanced sample: {source!r}")
            stack[-1][2].append(Group(delimiter, open_span, span, inner))
        span += 1
    if len(stack) != 1:
        raise ValueError(f"unbalanced sample: {source!r}")
    return stack[0][2]


def encode(trees):
    """Token trees -> the flat tree FT (subtrees laid out breadth first)."""
    ft = {"subtree": [], "literal": [], "punct": [], "ident": [], "token_tree": [], "text": []}
    texts = {}

    def text_index(text):
        if text not in texts:
            texts[text] = len(ft["text"])
            ft["text"].append(text)
        return texts[text]

    subtrees = [Group(0, CALL_SITE, CALL_SITE, trees)]
    i = 0
    while i < len(subtrees):
        group = subtrees[i]
        first = len(ft["token_tree"])
        for child in group.children:
            if isinstance(child, Group):
                ft["token_tree"].append(len(subtrees) << 2 | 0)
                subtrees.append(child)
            elif isinstance(child, Literal):
                ft["token_tree"].append(len(ft["literal"]) // 4 << 2 | 1)
                suffix = NO_SUFFIX if child.suffix is None else text_index(child.suffix)
                ft["literal"] += [child.span, text_index(child.text), child.kind | child.hashes << 8, suffix]
            elif isinstance(child, Punct):
                ft["token_tree"].append(len(ft["punct"]) // 3 << 2 | 2)
                ft["punct"] += [child.span, ord(child.char), 1 if child.joint else 0]
            else:
                ft["token_tree"].append(len(ft["ident"]) // 3 << 2 | 3)
                ft["ident"] += [child.span, text_index(child.text), 1 if child.raw else 0]
        ft["subtree"] += [group.open_span, group.close_span, group.delimiter, first, len(ft["token_tree"])]
        i += 1
    return ft


def decode(ft):
    """The flat tree FT -> a list of token trees (the children of subtree 0)."""
    for key in ("subtree", "literal", "punct", "ident", "token_tree", "text"):
        if not isinstance(ft.get(key), list):
            raise ValueError(f"flat tree without a `{key}` array")
    sub, lit, pun, ide, tt, text = (ft[k] for k in ("subtree", "literal", "punct", "ident", "token_tree", "text"))
    if len(sub) < 5 or len(sub) % 5 or len(lit) % 4 or len(pun) % 3 or len(ide) % 3:
        raise ValueError("flat tree arrays have the wrong lengths")

    def symbol(index):
        if not 0 <= index < len(text):
            raise ValueError(f"text index {index} out of range")
        return text[index]

    def subtree(index, depth):
        if depth > 256 or not 0 <= index < len(sub) // 5:
            raise ValueError(f"bad subtree index {index}")
        open_span, close_span, delimiter, first, end = sub[5 * index:5 * index + 5]
        if delimiter not in DELIMITERS or not 0 <= first <= end <= len(tt):
            raise ValueError(f"bad subtree {index}: {sub[5 * index:5 * index + 5]}")
        children = []
        for raw in tt[first:end]:
            idx, tag = raw >> 2, raw & 3
            if tag == 0:
                if idx <= index:
                    raise ValueError(f"subtree {index} has child subtree {idx} (must be higher)")
                children.append(subtree(idx, depth + 1))
            elif tag == 1:
                span, t, kind, suffix = lit[4 * idx:4 * idx + 4]
                children.append(Literal(kind & 0xFF, symbol(t), span,
                                        None if suffix == NO_SUFFIX else symbol(suffix), kind >> 8))
            elif tag == 2:
                span, code, joint = pun[3 * idx:3 * idx + 3]
                children.append(Punct(chr(code), span, joint == 1))
            else:
                span, t, raw_ident = ide[3 * idx:3 * idx + 3]
                children.append(Ident(symbol(t), span, raw_ident == 1))
        return Group(delimiter, open_span, close_span, children)

    return subtree(0, 0).children


def literal_text(lit):
    h = "#" * lit.hashes
    body = {
        LIT_BYTE: f"b'{lit.text}'", LIT_CHAR: f"'{lit.text}'", LIT_STR: f'"{lit.text}"',
        LIT_STR_RAW: f'r{h}"{lit.text}"{h}', LIT_BYTE_STR: f'b"{lit.text}"',
        LIT_BYTE_STR_RAW: f'br{h}"{lit.text}"{h}', LIT_C_STR: f'c"{lit.text}"',
        LIT_C_STR_RAW: f'cr{h}"{lit.text}"{h}',
    }.get(lit.kind, lit.text)
    return body + (lit.suffix or "")


def units(trees):
    """Flattens trees into (text, [spans]): one unit per token, one per delimiter,
    and a run of joint punctuation (such as `::`) as a single unit."""
    out = []
    pending = None  # a joint punct run being gathered: [text, spans]
    for tree in trees:
        if isinstance(tree, Punct):
            if pending is None:
                pending = ["", []]
            pending[0] += tree.char
            pending[1].append(tree.span)
            if not tree.joint:
                out.append(tuple(pending))
                pending = None
            continue
        if pending is not None:
            out.append(tuple(pending))
            pending = None
        if isinstance(tree, Ident):
            out.append((("r#" if tree.raw else "") + tree.text, [tree.span]))
        elif isinstance(tree, Literal):
            out.append((literal_text(tree), [tree.span]))
        else:
            opener, closer = DELIMITERS[tree.delimiter]
            if opener:
                out.append((opener, [tree.open_span]))
            out += units(tree.children)
            if closer:
                out.append((closer, [tree.close_span]))
    if pending is not None:
        out.append(tuple(pending))
    return out


def render(trees):
    return " ".join(text for text, _ in units(trees))


def render_spans(trees):
    return " ".join(f"{text}@{'/'.join(map(str, spans))}" for text, spans in units(trees))


def expectation(notation):
    """`fn@4 main@5 (@6|7 < ::` -> [(text, allowed spans)]; a token without
    `@` must carry the call site."""
    out = []
    for word in notation.split():
        m = re.fullmatch(r"(.+?)@([0-9|]+)", word)
        if m:
            out.append((m.group(1), {int(s) for s in m.group(2).split("|")}))
        else:
            out.append((word, {CALL_SITE}))
    return out


def compare(trees, notation):
    """None if the trees match the notation, else a description of the first difference."""
    expected = expectation(notation)
    got = units(trees)
    want_text = " ".join(t for t, _ in expected)
    got_text = " ".join(t for t, _ in got)
    if want_text != got_text:
        return f"tokens differ\n    expected: {want_text}\n    got:      {got_text}"
    for n, ((text, allowed), (_, spans)) in enumerate(zip(expected, got)):
        bad = [s for s in spans if s not in allowed]
        if bad:
            where = " ".join(t for t, _ in got[max(0, n - 3):n + 4])
            return (f"token #{n} `{text}` has span {'/'.join(map(str, spans))}, expected "
                    f"{' or '.join(map(str, sorted(allowed)))} (near `{where}`)\n"
                    f"    got with spans: {render_spans(trees)}")
    return None


# --- the server ----------------------------------------------------------------

class ServerError(Exception):
    pass


class Server:
    def __init__(self, binary):
        env = dict(os.environ)
        env["RUST_ANALYZER_INTERNALS_DO_NOT_USE"] = "1"
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.stderr = []
        threading.Thread(target=self._read, args=(self.proc.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self._drain, daemon=True).start()

    @staticmethod
    def _read(stream, sink):
        for line in stream:
            sink.put(line)
        sink.put(None)

    def _drain(self):
        for line in self.proc.stderr:
            self.stderr.append(line.rstrip("\n"))

    def request(self, message):
        try:
            self.proc.stdin.write(json.dumps(message) + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError) as e:
            raise ServerError(f"cannot write to the server: {e}; {self.exit_note()}")
        while True:
            try:
                line = self.lines.get(timeout=REQUEST_TIMEOUT)
            except queue.Empty:
                raise ServerError(f"no reply within {REQUEST_TIMEOUT}s")
            if line is None:
                raise ServerError(f"the server closed its output; {self.exit_note()}")
            if not line.startswith("{"):
                continue  # a macro's own stdout
            try:
                return json.loads(line)
            except ValueError:
                raise ServerError(f"unreadable reply: {line.rstrip()!r}")

    def exit_note(self):
        try:
            rc = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            rc = "still running"
        tail = "\n".join(self.stderr[-20:])
        return f"exit status {rc}" + (f"; stderr:\n{tail}" if tail else "")

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


# --- checks ------------------------------------------------------------------


# The sample from the protocol notes, with its documented encoding: a check
# on this file's encoder before anything is sent.
NOTES_SAMPLE = "async fn main() { x(1) }"
NOTES_ENCODING = {
    "subtree": [0, 0, 0, 0, 5, 6, 7, 1, 5, 5, 8, 13, 2, 5, 7, 10, 12, 1, 7, 8],
    "literal": [11, 4, 3, NO_SUFFIX], "punct": [],
    "ident": [3, 0, 0, 4, 1, 0, 5, 2, 0, 9, 3, 0],
    "token_tree": [3, 7, 11, 4, 8, 15, 12, 1],
    "text": ["async", "fn", "main", "x", "1"],
}

FIRST_ITEM_SPAN = 3      # input item tokens are numbered from here
FIRST_ATTR_SPAN = 100    # attribute argument tokens from here

# (name, macro, attributes, item, expected output in the `text@spans` notation
# or a callable checking the decoded trees). The body's own braces, with
# their own spans, are the `async` block's, and the function's new braces take
# the same spans (a server of token ids may give a group's closing delimiter
# the id of its opening one).
RUNTIME = "< :: vornic_rt :: System > :: new ( ) . block_on"
EXPANSIONS = [
    ("main: async fn main() { x(1) }", "main", "", "async fn main() { x(1) }",
     # async@3 fn@4 main@5 (@6 )@7 {@8 x@9 (@10 1@11 )@12 }@13
     f"fn@4 main@5 (@6|7 )@6|7 {{@8 {RUNTIME} ( async move {{@8 x@9 (@10|12 1@11 )@10|12 }}@8|13 ) }}@8|13"),
    ("test: async fn t() { x(1) }", "test", "", "async fn t() { x(1) }",
     "# [ :: core :: prelude :: v1 :: test ] "
     f"fn@4 t@5 (@6|7 )@6|7 {{@8 {RUNTIME} ( async {{@8 x@9 (@10|12 1@11 )@10|12 }}@8|13 ) }}@8|13"),
    ("test: #[test] async fn t() { x(1) } (keeps its own #[test], adds none)", "test", "",
     "#[test] async fn t() { x(1) }",
     # #@3 [@4 test@5 ]@6 async@7 fn@8 t@9 (@10 )@11 {@12 x@13 (@14 1@15 )@16 }@17
     "#@3 [@4|6 test@5 ]@4|6 fn@8 t@9 (@10|11 )@10|11 "
     f"{{@12 {RUNTIME} ( async {{@12 x@13 (@14|16 1@15 )@14|16 }}@12|17 ) }}@12|17"),
    ('main(system = "my_rt::Rt"): async fn main() { x(1) }', "main", 'system = "my_rt::Rt"',
     "async fn main() { x(1) }",
     # system@100 =@101 "my_rt::Rt"@102; the path's tokens may carry the literal's span
     "fn@4 main@5 (@6|7 )@6|7 {@8 < my_rt@0|102 ::@0|102 Rt@0|102 > :: new ( ) . block_on "
     "( async move {@8 x@9 (@10|12 1@11 )@10|12 }@8|13 ) }@8|13"),
]

MISSING_ASYNC = "the async keyword is missing from the function declaration"


def check_refusal(trees):
    # fn@3 f@4 (@5 )@6 {@7 }@8: the whole error carries the `fn` token's span.
    want = f':: core :: compile_error ! {{ "{MISSING_ASYNC}" }}'
    got = render(trees)
    if got != want:
        return f"tokens differ\n    expected: {want}\n    got:      {got}\n    with spans: {render_spans(trees)}"
    spans = sorted({s for _, ss in units(trees) for s in ss})
    if spans != [3]:
        return f"expected every token at the `fn` span 3, got spans {spans}: {render_spans(trees)}"
    return None


REFUSALS = [
    ("main refuses fn f() {} (not async)", "main", "", "fn f() {}", check_refusal),
]


def expand(server, plugin, macro, attributes, item):
    reply = server.request({"ExpandMacro": {
        "lib": plugin, "env": [], "current_dir": None,
        "macro_body": encode(parse(item, FIRST_ITEM_SPAN)),
        "macro_name": macro,
        "attributes": encode(parse(attributes, FIRST_ATTR_SPAN)),
        "has_global_spans": GLOBAL_SPANS,
    }})
    result = reply.get("ExpandMacro") if isinstance(reply, dict) else None
    if not isinstance(result, dict):
        raise ServerError(f"unexpected reply: {json.dumps(reply)[:500]}")
    if "Err" in result:
        raise ServerError(f"the expansion failed: {result['Err']}")
    return decode(result["Ok"])


def toolchain(rustc):
    version = subprocess.run([rustc, "--version"], capture_output=True, text=True, check=True).stdout.strip()
    sysroot = subprocess.run([rustc, "--print", "sysroot"], capture_output=True, text=True,
                             check=True).stdout.strip()
    return version, sysroot


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", required=True, help="path to libvornic_macros.so")
    parser.add_argument("--rustc", required=True, help="the rustc the plug-in was built for")
    parser.add_argument("--server", help="the proc-macro server (default: from the rustc's sysroot)")
    args = parser.parse_args()

    plugin = os.path.abspath(args.plugin)
    if not os.path.isfile(plugin):
        print(f"plug-in not found: {plugin}", file=sys.stderr)
        return 2
    try:
        version, sysroot = toolchain(args.rustc)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"cannot run {args.rustc}: {e}", file=sys.stderr)
        return 2
    server_path = args.server or os.path.join(sysroot, "libexec", "rust-analyzer-proc-macro-srv")
    print(f"toolchain: {version} ({args.rustc})")
    print(f"plug-in:   {plugin}")
    if not os.path.isfile(server_path) or not os.access(server_path, os.X_OK):
        print(f"skipped: this toolchain ships no proc-macro server ({server_path} not found)")
        return 0
    server_version = subprocess.run([server_path, "--version"], capture_output=True, text=True,
                                    env=dict(os.environ, RUST_ANALYZER_INTERNALS_DO_NOT_USE="1"))
    print(f"server:    {server_version.stdout.strip() or server_path}")

    checks = Checks()
    checks.report("encoder reproduces the documented flat tree of `async fn main() { x(1) }`",
                  None if encode(parse(NOTES_SAMPLE, FIRST_ITEM_SPAN)) == NOTES_ENCODING else
                  f"got {json.dumps(encode(parse(NOTES_SAMPLE, FIRST_ITEM_SPAN)))}")

    server = Server(server_path)
    try:
        try:
            reply = server.request({"ApiVersionCheck": {}})
            api = reply.get("ApiVersionCheck")
            checks.report("ApiVersionCheck", None if isinstance(api, int) and api >= 1 else
                          f"unexpected reply {reply}", f"version {api}")

            reply = server.request({"SetConfig": {"span_mode": "Id"}})
            checks.report("SetConfig span_mode Id",
                          None if reply == {"SetConfig": {"span_mode": "Id"}} else f"unexpected reply {reply}")

            reply = server.request({"ListMacros": {"dylib_path": plugin}})
            want = {"ListMacros": {"Ok": [["main", "Attr"], ["test", "Attr"]]}}
            checks.report("ListMacros lists main and test as Attr, in that order",
                          None if reply == want else f"expected {json.dumps(want)}\n got {json.dumps(reply)}")
        except ServerError as e:
            checks.report("server handshake", e)
            raise

        for name, macro, attributes, item, expected in EXPANSIONS + REFUSALS:
            try:
                trees = expand(server, plugin, macro, attributes, item)
            except ServerError as e:
                checks.report(f"ExpandMacro {name}", e)
                if server.proc.poll() is not None:
                    print("    the server is gone; restarting it")
                    server = Server(server_path)
                    server.request({"ApiVersionCheck": {}})
                    server.request({"SetConfig": {"span_mode": "Id"}})
                continue
            problem = expected(trees) if callable(expected) else compare(trees, expected)
            checks.report(f"ExpandMacro {name}", problem, render(trees))
    except ServerError:
        pass
    finally:
        rc = server.close()
    checks.report("the server exits cleanly at end of input", None if rc == 0 else f"exit status {rc}")

    print(f"{checks.passed} passed, {checks.failed} failed ({version})")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
