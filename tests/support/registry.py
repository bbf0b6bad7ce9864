"""Crates as a registry serves them: a directory source made of .crate files, or a git index."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import tarfile
import tomllib


def add_to_directory_source(crate_file, registry):
    """Unpacks a .crate into a directory source, with the checksums cargo wants there."""
    with tarfile.open(crate_file) as tar:
        top = tar.getmembers()[0].name.split("/")[0]
        tar.extractall(registry)
    folder = os.path.join(registry, top)
    files = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    with open(crate_file, "rb") as f:
        package = hashlib.sha256(f.read()).hexdigest()
    with open(os.path.join(folder, ".cargo-checksum.json"), "w") as f:
        json.dump({"files": files, "package": package}, f)


def replacing_crates_io(registry):
    """A cargo config that serves crates-io from the directory source `registry`."""
    return (f'[source.crates-io]\nreplace-with = "here"\n\n'
            f'[source.here]\ndirectory = {json.dumps(registry)}\n')


class GitIndexRegistry:
    """A registry that cargo resolves against and publishes to: a git index and a folder of .crate files,
    under `root`, which also stands in for crates-io. Everything stays on this machine: the index is a git
    repository reached through file://, and a dry run never calls the API address that publishing needs."""

    NAME = "local"

    def __init__(self, root):
        self.index = os.path.join(root, "index")
        self.crates = os.path.join(root, "crates")
        os.makedirs(self.index)
        os.makedirs(self.crates)
        config = {"dl": f"file://{self.crates}/{{crate}}-{{version}}.crate", "api": "http://127.0.0.1:1"}
        with open(os.path.join(self.index, "config.json"), "w") as f:
            json.dump(config, f)
        self._git("init", "-q")
        self._commit("config.json")

    def _git(self, *args):
        subprocess.run(["git", "-c", "init.defaultBranch=main", "-c", "user.name=registry",
                        "-c", "user.email=registry@localhost", *args],
                       cwd=self.index, check=True, capture_output=True)

    def _commit(self, path):
        self._git("add", path)
        self._git("commit", "-q", "-m", f"add {path}")

    def cargo_config(self):
        """The cargo config that names the registry and serves crates-io from it."""
        url = json.dumps(f"file://{self.index}")
        return (f"[registries.{self.NAME}]\nindex = {url}\n\n"
                f'[source.crates-io]\nreplace-with = "{self.NAME}-source"\n\n'
                f"[source.{self.NAME}-source]\nregistry = {url}\n")

    def add(self, crate_file):
        """Publishes a .crate: its index entry, read from the manifest inside it, and the file."""
        with tarfile.open(crate_file) as tar:
            member = next(m for m in tar.getmembers() if re.fullmatch(r"[^/]+/Cargo\.toml", m.name))
            manifest = tomllib.load(tar.extractfile(member))
        with open(crate_file, "rb") as f:
            checksum = hashlib.sha256(f.read()).hexdigest()
        package = manifest["package"]
        deps = []
        for kind, table in (("normal", "dependencies"), ("dev", "dev-dependencies"), ("build", "build-dependencies")):
            for name, dep in manifest.get(table, {}).items():
                dep = {"version": dep} if isinstance(dep, str) else dep
                deps.append({"name": name, "req": dep["version"], "features": dep.get("features", []),
                             "optional": dep.get("optional", False),
                             "default_features": dep.get("default-features", True), "target": None,
                             "kind": kind, **({"package": dep["package"]} if "package" in dep else {})})
        entry = {"name": package["name"], "vers": package["version"], "deps": deps, "cksum": checksum,
                 "features": manifest.get("features", {}), "yanked": False}
        name = package["name"].lower()
        path = {1: "1", 2: "2", 3: f"3/{name[0]}"}.get(len(name), f"{name[:2]}/{name[2:4]}") + f"/{name}"
        os.makedirs(os.path.dirname(os.path.join(self.index, path)), exist_ok=True)
        with open(os.path.join(self.index, path), "a") as f:
            f.write(json.dumps(entry) + "\n")
        self._commit(path)
        shutil.copy(crate_file, os.path.join(self.crates, f"{package['name']}-{package['version']}.crate"))
