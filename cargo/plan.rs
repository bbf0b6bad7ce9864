//! plugin.build, the definition of the C++ build that CMake reads too.
//!
//! What it reads lives as long as the build script (`&'static str`, never
//! freed), which keeps the reader cheap to compile.

use std::fs;
use std::io;

use crate::strings::{cat, decimal, said, split, text};

/// What separates the words of a line.
const SEPARATORS: &[u8] = b" \t\r";

pub struct Unit {
    pub name: &'static str,
    pub folders: &'static [&'static str],
}

impl Unit {
    /// The sources relative to `root`: the folders in the order given, the
    /// .cpp files below each at any depth in path order. The plug-in for one
    /// rustc keeps the release sources in their place.
    pub fn sources(&self, root: &str) -> io::Result<Vec<&'static str>> {
        let mut all = Vec::new();
        for folder in self.folders {
            let first = all.len();
            collect_cpp(cat(&[root, "/", folder]), folder, &mut all, first)?;
        }
        Ok(all)
    }
}

#[derive(Default)]
pub struct Plan {
    pub units: Vec<Unit>,
    /// Read, not used: the plug-in for one rustc keeps them in their unit.
    pub release_sources: &'static [&'static str],
    pub compile: &'static [&'static str],
    pub warnings: &'static [&'static str],
    pub warnings_gcc: &'static [&'static str],
    pub debug: &'static [&'static str],
    pub link: &'static [&'static str],
}

impl Plan {
    /// Reads plugin.build as strictly as CMake's reader (cmake/PluginBuild.cmake),
    /// refusing the same lines with the same errors, "FILE:LINE: what": a line is
    /// blank, a comment (`#` in its first column) or a setting whose key starts
    /// the line; words are separated by spaces, tabs and CRs.
    pub fn read(path: &'static str) -> Result<Plan, &'static str> {
        let text: &'static str = match fs::read_to_string(path) {
            Ok(text) => text.leak(),
            Err(e) => return Err(cat(&["cannot read ", path, ": ", said(&e)])),
        };
        let mut plan = Plan::default();
        // The settings seen, one bit each.
        let mut seen = 0u8;
        let mut number = 0;
        for line in split(text, b"\n", false) {
            number += 1;
            let words = split(line, SEPARATORS, true);
            if words.is_empty() || line.as_bytes()[0] == b'#' {
                continue;
            }
            let refusal = if matches!(line.as_bytes()[0], b' ' | b'\t' | b'\r') {
                "a setting starts at the beginning of its line"
            } else if line.as_bytes().contains(&b';') {
                "a ';' in a setting"
            } else {
                let key = words[0];
                let values = &words[1..];
                let (slot, bit) = match key {
                    "unit" => match plan.add_unit(values) {
                        Ok(()) => continue,
                        Err(refusal) => return Err(cat(&[path, ":", decimal(number), ": ", refusal])),
                    },
                    "release-sources" => (&mut plan.release_sources, 1),
                    "compile" => (&mut plan.compile, 2),
                    "warnings" => (&mut plan.warnings, 4),
                    "warnings-gcc" => (&mut plan.warnings_gcc, 8),
                    "debug" => (&mut plan.debug, 16),
                    "link" => (&mut plan.link, 32),
                    _ => return Err(cat(&[path, ":", decimal(number), ": unknown setting '", key, "'"])),
                };
                if seen & bit == 0 {
                    seen |= bit;
                    *slot = values;
                    continue;
                }
                cat(&["'", key, "' is set twice"])
            };
            return Err(cat(&[path, ":", decimal(number), ": ", refusal]));
        }
        Ok(plan)
    }

    /// Adds the unit that `values` define, a name and folders.
    fn add_unit(&mut self, values: &'static [&'static str]) -> Result<(), &'static str> {
        if values.is_empty() {
            return Err("a unit without a name");
        }
        let name = values[0];
        let values = &values[1..];
        if values.is_empty() {
            return Err(cat(&["unit '", name, "' has no folders"]));
        }
        for unit in &self.units {
            if unit.name == name {
                return Err(cat(&["unit '", name, "' is defined twice"]));
            }
        }
        self.units.push(Unit { name, folders: values });
        Ok(())
    }
}

/// Adds the .cpp files below `dir` to `out`, whose entries from `first` on
/// stay in path order.
fn collect_cpp(dir: &str, relative: &str, out: &mut Vec<&'static str>, first: usize) -> io::Result<()> {
    for entry in fs::read_dir(dir)? {
        let entry = entry?;
        let name = text(entry.file_name().as_encoded_bytes());
        let path = cat(&[relative, "/", name]);
        if entry.file_type()?.is_dir() {
            collect_cpp(cat(&[dir, "/", name]), path, out, first)?;
        } else if path.ends_with(".cpp") {
            // In path order, as they are found.
            let mut at = out.len();
            while at > first && *out[at - 1] > *path {
                at -= 1;
            }
            out.insert(at, path);
        }
    }
    Ok(())
}
