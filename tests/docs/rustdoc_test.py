#!/usr/bin/env python3
"""The plug-in's documentation as rustdoc renders it for a user, and its examples as doc tests.

The docs live in the plug-in's crate metadata (written from src/lib/stub.rs).
A user meets them through a crate that re-exports the macros, so this runs the
rustdoc of the plug-in's own toolchain on

  * a small crate with `pub use vornic_macros::{main, test};` (rustdoc inlines
    the two macro pages) and `#[doc(inline)] pub use vornic_macros;` (which
    renders the plug-in crate's own page, its library-level docs), and
  * the example runtime examples/vornic_rt, which re-exports the macros,

and looks for the texts word for word in the generated HTML, with the tags
stripped and the entities unescaped: the library docs, the link target of
`vornic-rt`, both macro descriptions, what the pages teach (the expansion, the
`system` argument, a renamed dependency, the errors) and their example code,
line by line; the runtime's links to the macros; and that no page needs the
network for an image.

Then it runs, with `rustdoc --test` as `cargo test --doc` would, every example
of the macro docs, of the runtime's docs and of the two package READMEs,
against the plug-in and the example runtime built with the same toolchain.
(cargo itself cannot run the plug-in package's doc tests: the build script's
link arguments, which put the plug-in's linker in place, reach every link of
the package, so its library has `doctest = false`.)

Prints one line per check and, last, `N passed, M failed`; exits 1 on any failure.
"""

import argparse
import collections
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

TIMEOUT = 300

LIBRARY_DOCS = [
    "Macros for Vornic system and runtime.",
    "The vornic-rt crate must be available for macro output to compile.",
    "See docs for the #[main] macro.",
    "See docs for the #[test] macro.",
    # What the crate page teaches besides.
    "Either attribute turns an async fn into an ordinary function with the same attributes, visibility, "
    "name and signature; only async goes.",
    "the body runs as an async move block (async for #[test], which also adds the standard test attribute "
    "unless the function already has one).",
    'The runtime system is ::vornic_rt::System unless a system argument names another type: '
    '#[vornic_rt::main(system = "my_rt::Rt")]. The type needs new() and block_on(future).',
    'rt = { package = "vornic_rt", version = "0.1" }, writes #[rt::main(system = "rt::System")].',
    "A mistake in the use of an attribute is a compile error at the tokens it concerns",
]
MAIN_DOC = "Marks async entry-point function to be executed by Vornic system."
TEST_DOC = "Marks async test function to be executed in a Vornic system."
MAIN_EXAMPLE = ["#[vornic_rt::main]", "async fn main() {", 'println!("Hello world");', "}"]
TEST_EXAMPLE = ["#[vornic_rt::test]", "async fn my_test() {", "assert!(true);", "}"]


# What a macro's page must say: its first line, sentences, and code blocks holding these lines.
MacroPage = collections.namedtuple("MacroPage", "doc sentences examples")


MACRO_PAGES = {
    "main": MacroPage(MAIN_DOC, [
        "The attribute turns the async fn into an ordinary function with the same attributes, visibility, "
        "name and signature; only async goes.",
        "The new body makes a runtime system and blocks on the function's body, which runs as an async move block.",
        'system = "PATH", the one argument the attribute takes, names the type that the new body uses in place '
        "of ::vornic_rt::System.",
        "new(), an associated function without arguments that makes the system;",
        "block_on(future), a method that runs the future to completion and returns its output.",
        'rt = { package = "vornic_rt", version = "0.1" } in its Cargo.toml, names the system under that name too; '
        '#[rt::main] alone reports "cannot find vornic_rt".',
        'a function without async: "the async keyword is missing from the function declaration", at fn;',
        'an argument other than system = "PATH": "Unknown attribute specified", at that argument;',
        'a system string that is not one path: "Expected path", at the string.',
    ], [
        MAIN_EXAMPLE,
        ["fn main() {", "<::vornic_rt::System>::new().block_on(async move {", 'println!("Hello world");', "})", "}"],
        ['#[vornic_rt::main(system = "my_rt::Rt")]', "async fn main() {"],
        # The `extern crate` that stands in for the renamed dependency is hidden.
        ['#[rt::main(system = "rt::System")]', "async fn main() {", "rt::yield_now().await;", "}"],
        ["error: the async keyword is missing from the function declaration", "--> src/main.rs:2:1"],
    ]),
    "test": MacroPage(TEST_DOC, [
        "The new body makes a runtime system and blocks on the function's body, which runs as an async block.",
        "In front of the function it puts the standard test attribute, #[::core::prelude::v1::test], unless "
        "the function already has a #[test] attribute.",
        'system = "PATH" names the type used in place of ::vornic_rt::System, which needs new() and '
        "block_on(future).",
        'rt = { package = "vornic_rt", version = "0.1" }, write #[rt::test(system = "rt::System")].',
        '"the async keyword is missing from the function declaration" at the fn of a test that is not async.',
    ], [
        TEST_EXAMPLE,
        ["#[::core::prelude::v1::test]", "fn my_test() {", "<::vornic_rt::System>::new().block_on(async {",
         "assert!(true);", "})", "}"],
        ['#[vornic_rt::test(system = "my_rt::Rt")]', "async fn runs_on_my_runtime() {"],
    ]),
}

# A crate as a user's runtime would write it. No doc comment on the inlined
# crate: rustdoc would put it in front of the crate's own docs.
CHECK_CRATE = """\
//! Re-exports the plug-in's macros.

pub use vornic_macros::{main, test};

#[doc(inline)]
pub use vornic_macros;
"""
CHECK_CRATE_NAME = "vornic_docs_check"

BLOCK_TAGS = r"p|div|h[1-6]|li|ul|ol|dl|dt|dd|pre|br|section|summary|details|table|tr|td|th|main|nav"


def main_content(page):
    m = re.search(r"<main\b[^>]*>(.*)</main>", page, re.S)
    return m.group(1) if m else page


def visible_text(fragment):
    """The rendered text: block elements become line breaks, inline tags vanish."""
    fragment = re.sub(r"<(script|style)\b.*?</\1>", "", fragment, flags=re.S)
    fragment = re.sub(rf"</?(?:{BLOCK_TAGS})\b[^>]*>", "\n", fragment)
    fragment = re.sub(r"<[^>]*>", "", fragment)
    return html.unescape(fragment)


# rustdoc may render quotes and apostrophes typographically.
TYPOGRAPHIC = str.maketrans({"\u2018": "'", "\u2019": "'", "\u201c": '"', "\u201d": '"'})


def normalized(text):
    return " ".join(text.translate(TYPOGRAPHIC).split())


def code_blocks(fragment):
    """Each <pre> block's lines, tags stripped, entities unescaped, trimmed."""
    blocks = []
    for m in re.finditer(r"<pre\b[^>]*>(.*?)</pre>", fragment, re.S):
        text = html.unescape(re.sub(r"<[^>]*>", "", m.group(1)))
        blocks.append([line.strip() for line in text.splitlines() if line.strip()])
    return blocks


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def check_sentences(page, sentences):
    text = normalized(visible_text(main_content(page)))
    missing = [s for s in sentences if s not in text]
    if missing:
        return "missing: " + "; ".join(repr(s) for s in missing) + f"\n    page text: {text[:1500]}"
    return None


def check_example(page, lines):
    blocks = code_blocks(main_content(page))
    for block in blocks:
        for i in range(len(block) - len(lines) + 1):
            if block[i:i + len(lines)] == lines:
                return None
    shown = "\n".join("    | " + "\n    | ".join(b) for b in blocks) or "    (no code blocks)"
    return f"no code block with the lines {lines}\n  code blocks on the page:\n{shown}"


def check_macro_page(checks, label, path, macro):
    if not os.path.isfile(path):
        checks.report(f"{label}: page exists", f"{path} was not generated")
        return
    page = read(path)
    expected = MACRO_PAGES[macro]
    checks.report(f"{label}: description", check_sentences(page, [expected.doc, "Examples"]), repr(expected.doc))
    checks.report(f"{label}: the expansion, `system`, a renamed dependency and the errors",
                  check_sentences(page, expected.sentences))
    problems = [p for p in (check_example(page, lines) for lines in expected.examples) if p]
    checks.report(f"{label}: example code", "\n".join(problems) or None, f"{len(expected.examples)} examples")


def check_macro_pages(checks, label, folder):
    for macro in MACRO_PAGES:
        check_macro_page(checks, f"{label}::{macro}", os.path.join(folder, f"attr.{macro}.html"), macro)


def doc_attribute(source_dir, name):
    """The value src/lib/stub.rs gives `#![doc(NAME = "...")]`."""
    m = re.search(rf'#!\[doc\({name}\s*=\s*"([^"]*)"\)\]', read(os.path.join(source_dir, "src", "lib", "stub.rs")))
    return m.group(1) if m else None


EXTERNAL = re.compile(r'<(?:img\b[^>]*\bsrc|link\b[^>]*\brel="[^"]*icon[^"]*"[^>]*\bhref)="((?:https?:)?//[^"]*)"')


def check_offline(checks, label, folder, allowed=()):
    """No page under `folder` needs the network for an image, but for the `allowed` addresses."""
    found = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            if name.endswith(".html"):
                for url in EXTERNAL.findall(read(os.path.join(dirpath, name))):
                    if url not in allowed:
                        found.setdefault(url, os.path.relpath(os.path.join(dirpath, name), folder))
    checks.report(f"{label}: no image from the network" + (" but the logo and favicon" if allowed else ""),
                  "; ".join(f"{url} (on {page})" for url, page in found.items()) or None)


def check_runtime_links(checks, label, folder):
    """The runtime's crate page links the macros and System within the docs."""
    page_path = os.path.join(folder, "index.html")
    if not os.path.isfile(page_path):
        checks.report(f"{label}: page exists", f"{page_path} was not generated")
        return
    content = main_content(read(page_path))
    problems = []
    for text, target in (("#[main]", "attr.main.html"), ("#[test]", "attr.test.html"),
                         ("System", "struct.System.html")):
        hrefs = re.findall(rf'<a href="([^"]*)"[^>]*>\s*<code>{re.escape(text)}</code>\s*</a>', content)
        if target not in [h.split("#")[0] for h in hrefs]:
            problems.append(f"no link from `{text}` to {target} (links: {hrefs})")
        elif not os.path.isfile(os.path.join(folder, target)):
            problems.append(f"`{text}` links to {target}, which was not generated")
    checks.report(f"{label}: links to #[main], #[test] and System", "\n".join(problems) or None)


def check_cargo_doc(checks, label, root, source_dir):
    """The pages `cargo doc` writes for a crate on the runtime: the plug-in's and the runtime's."""
    page = os.path.join(root, "vornic_macros", "index.html")
    if not os.path.isfile(page):
        checks.report(f"{label}: the plug-in crate's page", f"{page} was not written")
        return
    checks.report(f"{label}: the plug-in's library docs", check_sentences(read(page), LIBRARY_DOCS))
    for crate in ("vornic_macros", "vornic_rt"):
        check_macro_pages(checks, f"{label}: {crate}", os.path.join(root, crate))
    check_runtime_links(checks, f"{label}: vornic_rt", os.path.join(root, "vornic_rt"))
    check_offline(checks, f"{label}: vornic_macros", os.path.join(root, "vornic_macros"),
                  {doc_attribute(source_dir, "html_logo_url"), doc_attribute(source_dir, "html_favicon_url")})
    check_offline(checks, f"{label}: vornic_rt", os.path.join(root, "vornic_rt"))


def stub_link_target(source_dir):
    """The URL that src/lib/stub.rs gives the `vornic-rt` link."""
    stub = os.path.join(source_dir, "src", "lib", "stub.rs")
    m = re.search(r"\[`vornic-rt`\]\(([^)\s]+)\)", read(stub))
    return m.group(1) if m else None


def run(cmd, cwd):
    return subprocess.run(cmd, capture_output=True, text=True, cwd=cwd, timeout=TIMEOUT)


def find_rustdoc(rustc):
    sysroot = subprocess.run([rustc, "--print", "sysroot"], capture_output=True, text=True,
                             check=True).stdout.strip()
    for candidate in (os.path.join(sysroot, "bin", "rustdoc"),
                      os.path.join(os.path.dirname(os.path.abspath(rustc)), "rustdoc")):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def version_of(program):
    out = subprocess.run([program, "--version"], capture_output=True, text=True, check=True).stdout.strip()
    return out, out.split(" ", 1)[1] if " " in out else out


def document(rustdoc, crate_name, root, plugin, out_dir, cwd):
    return run([rustdoc, "--edition", "2021", "--crate-type", "lib", "--crate-name", crate_name,
                "--extern", f"vornic_macros={plugin}", "-L", f"dependency={os.path.dirname(plugin)}",
                root, "-o", out_dir], cwd)


def check_reexporting_crate(checks, rustdoc, plugin, source_dir, work):
    root = os.path.join(work, "lib.rs")
    with open(root, "w", encoding="utf-8") as f:
        f.write(CHECK_CRATE)
    out = os.path.join(work, "doc")
    proc = document(rustdoc, CHECK_CRATE_NAME, root, plugin, out, work)
    diagnostics = (proc.stdout + proc.stderr).strip()
    if proc.returncode != 0:
        checks.report("rustdoc documents a crate re-exporting the macros", f"exit status {proc.returncode}\n{diagnostics}")
        return
    checks.report("rustdoc documents a crate re-exporting the macros, without warnings",
                  f"rustdoc said:\n{diagnostics}" if "warning" in diagnostics or "error" in diagnostics else None)
    crate_dir = os.path.join(out, CHECK_CRATE_NAME)

    # The plug-in crate's own page: the library-level docs.
    lib_page_path = os.path.join(crate_dir, "vornic_macros", "index.html")
    if not os.path.isfile(lib_page_path):
        checks.report("library docs: page exists", f"{lib_page_path} was not generated")
    else:
        lib_page = read(lib_page_path)
        checks.report("library docs: text", check_sentences(lib_page, LIBRARY_DOCS),
                      " / ".join(LIBRARY_DOCS))
        target = stub_link_target(source_dir)
        content = main_content(lib_page)
        link = re.search(r'<a href="([^"]*)"[^>]*>\s*<code>vornic-rt</code>\s*</a>', content)
        if target is None:
            problem = "src/lib/stub.rs has no [`vornic-rt`](...) link"
        elif link is None:
            problem = "no `vornic-rt` link on the page"
        elif html.unescape(link.group(1)) != target:
            problem = f"the link goes to {html.unescape(link.group(1))}, src/lib/stub.rs says {target}"
        else:
            problem = None
        checks.report("library docs: `vornic-rt` links to the target in src/lib/stub.rs", problem, target or "")
        for macro in ("main", "test"):
            m = re.search(rf'<a href="([^"]*)"[^>]*>\s*<code>#\[{macro}\]</code>\s*</a>', content)
            if m is None:
                problem = f"no link around `#[{macro}]`"
            elif not os.path.isfile(os.path.join(os.path.dirname(lib_page_path), m.group(1).split("#")[0])):
                problem = f"the `#[{macro}]` link goes to {m.group(1)}, which was not generated"
            else:
                problem = None
            checks.report(f"library docs: `#[{macro}]` links to the {macro} macro's page", problem)
        checks.report("library docs: the macro list shows both summaries",
                      check_sentences(lib_page, [MAIN_DOC, TEST_DOC]))

    # The re-exported macros, inlined into the re-exporting crate.
    index = os.path.join(crate_dir, "index.html")
    if os.path.isfile(index):
        checks.report("re-exporting crate: the item list shows both summaries",
                      check_sentences(read(index), [MAIN_DOC, TEST_DOC]))
    else:
        checks.report("re-exporting crate: index page exists", f"{index} was not generated")
    check_macro_pages(checks, "re-exported", crate_dir)
    check_macro_pages(checks, "plug-in crate page", os.path.join(crate_dir, "vornic_macros"))
    check_offline(checks, "re-exporting crate", crate_dir)


def check_example_runtime(checks, rustdoc, plugin, source_dir, work):
    root = os.path.join(source_dir, "examples", "vornic_rt", "src", "lib.rs")
    if not os.path.isfile(root):
        print(f"skipped examples/vornic_rt: {root} not found")
        return
    out = os.path.join(work, "doc-rt")
    proc = document(rustdoc, "vornic_rt", root, plugin, out, work)
    diagnostics = (proc.stdout + proc.stderr).strip()
    if proc.returncode != 0:
        checks.report("rustdoc documents examples/vornic_rt", f"exit status {proc.returncode}\n{diagnostics}")
        return
    checks.report("rustdoc documents examples/vornic_rt, without warnings",
                  f"rustdoc said:\n{diagnostics}" if "warning" in diagnostics or "error" in diagnostics else None)
    crate_dir = os.path.join(out, "vornic_rt")
    check_macro_pages(checks, "vornic_rt", crate_dir)
    check_runtime_links(checks, "vornic_rt", crate_dir)
    check_offline(checks, "vornic_rt", crate_dir)


# --- doc tests -------------------------------------------------------------------------------

# The texts whose Rust code blocks are doc tests: (label, path, rustdoc arguments).
DOC_TEST_SOURCES = [
    ("the macro docs", ("src", "lib", "stub.rs"), ["--crate-type", "proc-macro", "--crate-name", "vornic_macros"]),
    ("the runtime's docs", ("examples", "vornic_rt", "src", "lib.rs"), ["--crate-name", "vornic_rt"]),
    ("the plug-in package's README", ("README.crate.md",), []),
    ("the runtime package's README", ("examples", "vornic_rt", "README.md"), []),
]
# Code block kinds that rustdoc runs or compiles; `ignore` counts too, so that it shows as not run.
RUST_BLOCK = re.compile(r"^(?:rust|compile_fail|should_panic|no_run|ignore|edition\d+|,)*$")
TEST_RESULT = re.compile(r"test result: \w+\. (\d+) passed; (\d+) failed; (\d+) ignored")


def rust_code_blocks(path):
    """How many code blocks of the file's docs rustdoc takes for Rust."""
    text = read(path)
    if path.endswith(".rs"):
        text = "\n".join(m.group(1) for m in re.finditer(r"^\s*//[/!] ?(.*)$", text, re.M))
    count, inside = 0, False
    for line in text.splitlines():
        m = re.match(r"\s*```\s*(\S*)", line)
        if m:
            if not inside and RUST_BLOCK.match(m.group(1).replace(" ", "")):
                count += 1
            inside = not inside
    return count


def run_doc_tests(checks, rustc, rustdoc, plugin, source_dir, work):
    """Every Rust example of the docs and READMEs, compiled and run as `cargo test --doc` would."""
    deps = os.path.join(work, "deps")
    os.makedirs(deps, exist_ok=True)
    runtime = os.path.join(deps, "libvornic_rt.rlib")
    proc = run([rustc, "--edition", "2021", "--crate-type", "lib", "--crate-name", "vornic_rt",
                "--extern", f"vornic_macros={plugin}",
                os.path.join(source_dir, "examples", "vornic_rt", "src", "lib.rs"), "-o", runtime], work)
    if proc.returncode != 0:
        checks.report("doc tests: the example runtime builds", f"exit status {proc.returncode}\n{proc.stderr}")
        return
    for label, parts, extra in DOC_TEST_SOURCES:
        path = os.path.join(source_dir, *parts)
        expected = rust_code_blocks(path)
        proc = run([rustdoc, "--test", "--edition", "2021", *extra, path,
                    "--extern", f"vornic_rt={runtime}", "--extern", f"vornic_macros={plugin}",
                    "-L", f"dependency={os.path.dirname(plugin)}", "-L", f"dependency={deps}"], work)
        m = TEST_RESULT.search(proc.stdout)
        if proc.returncode != 0 or m is None:
            problem = f"exit status {proc.returncode}\n{(proc.stdout + proc.stderr).strip()}"
        elif (int(m.group(1)), int(m.group(2)), int(m.group(3))) != (expected, 0, 0):
            problem = f"{expected} examples, but rustdoc says: {m.group(0)}\n{proc.stdout.strip()}"
        else:
            problem = None
        checks.report(f"doc tests of {label} ({os.path.join(*parts)})", problem,
                      f"{expected} compiled and run")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", required=True, help="path to libvornic_macros.so")
    parser.add_argument("--rustc", required=True, help="the rustc the plug-in was built for")
    parser.add_argument("--source-dir", required=True, help="repository root")
    parser.add_argument("--rustdoc", help="rustdoc to use (default: the one of the rustc's toolchain)")
    parser.add_argument("--keep", action="store_true", help="keep the generated documentation")
    args = parser.parse_args()

    plugin = os.path.abspath(args.plugin)
    source_dir = os.path.abspath(args.source_dir)
    if not os.path.isfile(plugin):
        print(f"plug-in not found: {plugin}", file=sys.stderr)
        return 2
    try:
        rustdoc = args.rustdoc or find_rustdoc(args.rustc)
        rustc_version, rustc_release = version_of(args.rustc)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"cannot run {args.rustc}: {e}", file=sys.stderr)
        return 2
    if rustdoc is None:
        print(f"no rustdoc found for {args.rustc} (neither in its sysroot nor beside it)", file=sys.stderr)
        return 2
    rustdoc_version, rustdoc_release = version_of(rustdoc)
    print(f"toolchain: {rustc_version} ({args.rustc})")
    print(f"rustdoc:   {rustdoc_version} ({rustdoc})")
    print(f"plug-in:   {plugin}")

    checks = Checks()
    checks.report("rustdoc is the plug-in's toolchain's",
                  None if rustdoc_release == rustc_release else
                  f"rustdoc is {rustdoc_version}, the plug-in is built for {rustc_version}")

    work = tempfile.mkdtemp(prefix="vornic-docs-")
    try:
        check_reexporting_crate(checks, rustdoc, plugin, source_dir, work)
        check_example_runtime(checks, rustdoc, plugin, source_dir, work)
        run_doc_tests(checks, args.rustc, rustdoc, plugin, source_dir, work)
    except subprocess.TimeoutExpired as e:
        checks.report("rustdoc", f"timed out: {e.cmd}")
    finally:
        if args.keep:
            print(f"documentation kept in {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)

    print(f"{checks.passed} passed, {checks.failed} failed ({rustc_version})")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
