//! The cargo process that runs this script, its parent: where it was started
//! and what its environment holds, which the script's own environment does not
//! tell (cargo sets the script's working directory, and passes on the flags
//! for rustc but not where they came from).

use std::fs;
use std::io;
use std::os::unix::process::parent_id;
use std::path::PathBuf;

/// The directory cargo was started in.
pub fn working_directory() -> io::Result<PathBuf> {
    fs::read_link(format!("/proc/{}/cwd", parent_id()))
}

/// Whether cargo's environment sets `name`; None when it cannot be read.
pub fn sets(name: &str) -> Option<bool> {
    let environment = fs::read(format!("/proc/{}/environ", parent_id())).ok()?;
    for entry in environment.split(|&b| b == 0) {
        if entry.len() > name.len() && entry[name.len()] == b'=' && entry.starts_with(name.as_bytes()) {
            return Some(true);
        }
    }
    Some(false)
}
