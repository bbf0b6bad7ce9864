#!/usr/bin/env python3
"""Both packages published, with the real cargo, to a registry on this machine.

  publish_test.py publish   a git index in a temporary folder, which also
                            replaces crates-io, with a CARGO_HOME of its own:
                            * before vornic_macros is there, packaging
                              vornic_rt fails, naming vornic_macros;
                            * `cargo publish --dry-run` of vornic_macros, then
                              of vornic_rt (whose verification builds
                              vornic_macros from the registry), without a
                              warning; each published manifest has its license,
                              description, repository, keywords, categories and
                              rust-version, and each .crate both license files
                              and its user README as `readme`;
                            * a project on `vornic_rt = "0.1"` from the
                              registry runs, and `cargo doc` renders pages that
                              teach the macros (as the docs test checks them);
                            * a project on `rt = { package = "vornic_rt" }`
                              runs and tests with `system = "rt::System"`, and
                              without it gets the error the crate pages name

Prints one line per check and, last, `N passed, M failed, K skipped`; exits 1
on any failure, else 77 when a check was skipped.
"""

import os
import re
import shutil
import sys
import tarfile
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from registry import GitIndexRegistry  # noqa: E402
import package_test as package  # noqa: E402
from package_test import Cargo, GREETING, docs, failed, output_of, write  # noqa: E402

VERSION = "0.1.0"
LICENSE = "MIT OR Apache-2.0"
LICENSE_FILES = ("LICENSE-MIT", "LICENSE-APACHE")
# (package, manifest folder, its user README), in the order they must be published.
PACKAGES = [("vornic_macros", "", "README.crate.md"),
            ("vornic_rt", os.path.join("examples", "vornic_rt"), "README.md")]

RENAMED_MAIN = """\
#[rt::main(system = "rt::System")]
async fn main() {
    rt::yield_now().await;
    println!("Hello from rt");
}

#[cfg(test)]
mod tests {
    #[rt::test(system = "rt::System")]
    async fn yields() {
        rt::yield_now().await;
    }
}
"""
RENAMED_WITHOUT_SYSTEM = """\
#[rt::main]
async fn main() {}
"""


def renamed_project(folder, main_rs):
    write(os.path.join(folder, "Cargo.toml"),
          '[package]\nname = "renamed"\nversion = "0.1.0"\nedition = "2021"\n\n'
          '[dependencies]\nrt = { package = "vornic_rt", version = "0.1" }\n')
    write(os.path.join(folder, "src", "main.rs"), main_rs)
    return folder


def warnings(proc):
    """cargo's warnings, but the one every dry run ends with."""
    return [line for line in proc.stderr.splitlines()
            if line.startswith("warning:") and "aborting upload due to dry run" not in line]


def check_crate_file(checks, name, crate_file, source_dir, readme):
    with tarfile.open(crate_file) as tar:
        top = f"{name}-{VERSION}/"
        files = {m.name[len(top):]: m for m in tar.getmembers() if m.isfile()}

        def content(path):
            return tar.extractfile(files[path]).read() if path in files else None

        manifest = tomllib.loads(content("Cargo.toml").decode())["package"]
        missing = [key for key in ("description", "repository", "keywords", "categories") if not manifest.get(key)]
        problems = [f"no {key}" for key in missing]
        if manifest.get("license") != LICENSE:
            problems.append(f"license is {manifest.get('license')!r}")
        if manifest.get("rust-version") != "1.85":
            problems.append(f"rust-version is {manifest.get('rust-version')!r}")
        checks.report(f"{name}: the published manifest has what a registry asks for", "; ".join(problems) or None,
                      f"license {LICENSE}, rust-version 1.85")

        problems = []
        for path in LICENSE_FILES:
            with open(os.path.join(source_dir, path), "rb") as f:
                if content(path) != f.read():
                    problems.append(f"{path} is {'missing' if path not in files else 'not the repository’s'}")
        checks.report(f"{name}: the .crate holds both license files", "; ".join(problems) or None)

        with open(os.path.join(source_dir, readme), "rb") as f:
            user_readme = f.read()
        shown = manifest.get("readme")
        checks.report(f"{name}: its readme is the user README {readme}",
                      None if shown and content(shown) == user_readme else f"readme = {shown!r}")


def publish(args, checks):
    work, source_dir = args.work, args.source_dir
    registry = GitIndexRegistry(os.path.join(work, "registry"))
    cargo_home = os.path.join(work, "cargo-home")
    write(os.path.join(cargo_home, "config.toml"), registry.cargo_config())
    cargo = Cargo(args.cargo, args.rustc)
    # The index is a git repository reached through file://, which cargo's offline mode would not fetch.
    env = {"CARGO_HOME": cargo_home, "CARGO_NET_OFFLINE": "false"}
    target = os.path.join(work, "target")

    def in_registry(*command, cwd=source_dir):
        return cargo(cwd, *command, env=env, target=target)

    early = in_registry("package", "--no-verify", "--allow-dirty", "--registry", registry.NAME,
                        "--manifest-path", os.path.join(source_dir, PACKAGES[1][1], "Cargo.toml"))
    checks.report("before vornic_macros is in the registry, packaging vornic_rt fails naming it",
                  "it was packaged" if early.returncode == 0 else
                  None if "vornic_macros" in early.stderr else output_of(early))

    for name, folder, readme in PACKAGES:
        manifest = ["--manifest-path", os.path.join(source_dir, folder, "Cargo.toml")]
        dry_run = in_registry("publish", "--dry-run", "--allow-dirty", "--registry", registry.NAME, *manifest)
        checks.report(f"cargo publish --dry-run of {name}",
                      failed(dry_run) or ("\n".join(warnings(dry_run)) or None))
        made = in_registry("package", "--no-verify", "--allow-dirty", "--registry", registry.NAME, *manifest)
        crate_file = os.path.join(target, "package", f"{name}-{VERSION}.crate")
        if dry_run.returncode != 0 or made.returncode != 0 or not os.path.isfile(crate_file):
            checks.report(f"{name}: the .crate", failed(made) or f"{crate_file} was not made")
            return
        check_crate_file(checks, name, crate_file, os.path.join(source_dir, folder), readme)
        registry.add(crate_file)

    user = package.write_user_crate(os.path.join(work, "user"), '"0.1"')
    run = in_registry("run", cwd=user)
    checks.report('a project on vornic_rt = "0.1" from the registry: cargo run',
                  failed(run) or (None if run.stdout == GREETING else f"printed {run.stdout!r}"))
    doc = in_registry("doc", cwd=user)
    checks.report("the same project: cargo doc", failed(doc))
    if doc.returncode == 0:
        docs.check_cargo_doc(checks, "cargo doc from the registry", os.path.join(target, "doc"), source_dir)

    renamed = renamed_project(os.path.join(work, "renamed"), RENAMED_MAIN)
    run = in_registry("run", cwd=renamed)
    checks.report('rt = { package = "vornic_rt" } with system = "rt::System": cargo run',
                  failed(run) or (None if run.stdout == "Hello from rt\n" else f"printed {run.stdout!r}"))
    test = in_registry("test", cwd=renamed)
    checks.report("the same with #[rt::test(system = ...)]: cargo test",
                  failed(test) or (None if "test tests::yields ... ok" in test.stdout else output_of(test)))
    plain = renamed_project(os.path.join(work, "renamed-plain"), RENAMED_WITHOUT_SYSTEM)
    build = in_registry("build", cwd=plain)
    said = " ".join(build.stderr.split())
    checks.report("the same without system: cannot find `vornic_rt`, at the attribute",
                  "it built" if build.returncode == 0 else
                  None if re.search(r"error\[E0433\]: [^\n]*`vornic_rt`", build.stderr)
                  and "--> src/main.rs:1:1" in said else output_of(build))


def main():
    if not shutil.which("git"):
        checks = package.Skips()
        checks.skip("publish", "git is not installed (the registry's index is a git repository)")
        return checks.summary()
    return package.main({"publish": publish}, __doc__)


if __name__ == "__main__":
    sys.exit(main())
