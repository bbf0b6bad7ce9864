//! The link plan: what the build found and the link adds, written for the
//! package's linker, which reads it (cargo/linker/link_plan.hpp describes the
//! file: NUL-terminated keys and values, so that a path may hold any
//! character).

use std::ffi::OsStr;
use std::fs;
use std::os::unix::ffi::OsStrExt;
use std::path::{Path, PathBuf};

use crate::fail;

#[derive(Default)]
pub struct LinkPlan {
    /// A library to take as it is, in place of linking one.
    pub prebuilt: Option<PathBuf>,
    /// The plug-in's objects and archives, in link order.
    pub inputs: Vec<PathBuf>,
    /// The plug-in's linker options.
    pub options: Vec<String>,
    /// The linker the user's flags name with clang's `--ld-path=`.
    pub ld_path: Option<String>,
    /// The linker the user's flags choose with `-fuse-ld=`.
    pub fuse_ld: Option<String>,
}

impl LinkPlan {
    pub fn write(&self, path: &Path) {
        let mut bytes = Vec::new();
        let mut entry = |key: &str, value: &OsStr| {
            for part in [key.as_bytes(), value.as_bytes()] {
                bytes.extend_from_slice(part);
                bytes.push(0);
            }
        };
        if let Some(library) = &self.prebuilt {
            entry("prebuilt", library.as_os_str());
        }
        for input in &self.inputs {
            entry("input", input.as_os_str());
        }
        for option in &self.options {
            entry("option", option.as_ref());
        }
        if let Some(linker) = &self.ld_path {
            entry("ld-path", linker.as_ref());
        }
        if let Some(linker) = &self.fuse_ld {
            entry("fuse-ld", linker.as_ref());
        }
        if let Err(e) = fs::write(path, bytes) {
            fail(format!("cannot write {}: {e}", path.display()));
        }
    }
}
