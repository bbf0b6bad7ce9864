"""Crates as a registry serves them: a directory source made of .crate files."""

import hashlib
import json
import os
import tarfile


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
