#!/usr/bin/env python3
"""The plug-in's documentation as rustdoc renders it for a user.

The docs live in the plug-in's crate metadata (written from src/lib/stub.rs).
A user meets them through a crate that re-exports the macros, so this runs the
rustdoc of the plug-in's own toolchain on

  * a small crate with `pub use vornic_macros::{main, test};` (rustdoc inlines
    the two macro pages) and `#[doc(inline)] pub use vornic_macros;` (which
    renders the plug-in crate's own page, its library-level docs), and
  * the example runtime examples/vornic_rt, which re-exports the macros,

and looks for the texts word for word in the generated HTML, with the tags
stripped and the entities unescaped: the library docs, the link target of
`vornic-rt`, both macro descriptions and their example code, line by line.

Prints one line per check and, last, `N passed, M failed`; exits 1 on any failure.
"""

import argparse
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
]
MAIN_DOC = "Marks async entry-point function to be executed by Vornic system."
TEST_DOC = "Marks async test function to be executed in an Vornic system."
MAIN_EXAMPLE = ["#[vornic_rt::main]", "async fn main() {", 'println!("Hello world");', "}"]
TEST_EXAMPLE = ["#[vornic_rt::test]", "async fn my_test() {", "assert!(true);", "}"]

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


def normalized(text):
    return " ".join(text.split())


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


def check_macro_page(checks, label, path, doc, example):
    if not os.path.isfile(path):
        checks.report(f"{label}: page exists", f"{path} was not generated")
        return
    page = read(path)
    checks.report(f"{label}: description", check_sentences(page, [doc, "Examples"]), repr(doc))
    checks.report(f"{label}: example code", check_example(page, example), " / ".join(example))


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
    for where, directory in (("re-exported", crate_dir),
                             ("plug-in crate page", os.path.join(crate_dir, "vornic_macros"))):
        check_macro_page(checks, f"{where} #[main]", os.path.join(directory, "attr.main.html"), MAIN_DOC, MAIN_EXAMPLE)
        check_macro_page(checks, f"{where} #[test]", os.path.join(directory, "attr.test.html"), TEST_DOC, TEST_EXAMPLE)


def check_example_runtime(checks, rustdoc, plugin, source_dir, work):
    root = os.path.join(source_dir, "examples", "vornic_rt", "src", "lib.rs")
    if not os.path.isfile(root):
        print(f"skipped examples/vornic_rt: {root} not found")
        return
    out = os.path.join(work, "doc-rt")
    proc = document(rustdoc, "vornic_rt", root, plugin, out, work)
    if proc.returncode != 0:
        checks.report("rustdoc documents examples/vornic_rt",
                      f"exit status {proc.returncode}\n{(proc.stdout + proc.stderr).strip()}")
        return
    checks.report("rustdoc documents examples/vornic_rt", None)
    crate_dir = os.path.join(out, "vornic_rt")
    check_macro_page(checks, "vornic_rt::main", os.path.join(crate_dir, "attr.main.html"), MAIN_DOC, MAIN_EXAMPLE)
    check_macro_page(checks, "vornic_rt::test", os.path.join(crate_dir, "attr.test.html"), TEST_DOC, TEST_EXAMPLE)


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
