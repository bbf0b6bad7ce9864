//! plugin.build, the definition of the C++ build that CMake reads too.
//!
//! What it reads lives as long as the build script (`&'static str`, never
//! freed), which keeps the reader cheap to compile.

use std::fs;
use std::io;

use crate::strings::{cat, decimal, is_one_of, said, split, text};

/// What separates the words of a line.
const SEPARATORS: &[u8] = b" \t\r";

pub struct Unit {
    pub name: &'static str,
    pub folders: &'static [&'static str],
    /// Folders left to other units of its set, not entered below its own.
    pub skip: &'static [&'static str],
    /// Its line in plugin.build.
    pub line: u64,
}

impl Unit {
    /// The sources relative to `root`: the folders in the order given, the
    /// .cpp files below each at any depth in path order. The plug-in for one
    /// rustc keeps the release sources in their place.
    pub fn sources(&self, root: &str) -> io::Result<Vec<&'static str>> {
        let mut all = Vec::new();
        for folder in self.folders {
            let first = all.len();
            collect_cpp(cat(&[root, "/", folder]), folder, self.skip, &mut all, first)?;
        }
        Ok(all)
    }
}

#[derive(Default)]
pub struct Plan {
    pub units: Vec<Unit>,
    /// The units compiled in place of `units` when cargo has a job for each.
    pub splits: Vec<Unit>,
    /// Read, not used: the plug-in for one rustc keeps them in their unit.
    pub release_sources: &'static [&'static str],
    pub compile: &'static [&'static str],
    pub compile_gcc: &'static [&'static str],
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
        let mut split_folders = Vec::new();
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
                    "unit" => match add_unit(&mut plan.units, "unit", values, number) {
                        Ok(()) => continue,
                        Err(refusal) => return Err(cat(&[path, ":", decimal(number), ": ", refusal])),
                    },
                    "split" => match add_split(&mut plan.splits, &mut split_folders, values, number) {
                        Ok(()) => continue,
                        Err(refusal) => return Err(cat(&[path, ":", decimal(number), ": ", refusal])),
                    },
                    "release-sources" => (&mut plan.release_sources, 1),
                    "compile" => (&mut plan.compile, 2),
                    "compile-gcc" => (&mut plan.compile_gcc, 4),
                    "warnings" => (&mut plan.warnings, 8),
                    "warnings-gcc" => (&mut plan.warnings_gcc, 16),
                    "debug" => (&mut plan.debug, 32),
                    "link" => (&mut plan.link, 64),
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
        if plan.splits.is_empty() {
            return Ok(plan);
        }
        let skip: &'static [&'static str] = split_folders.leak();
        for at in 0..plan.splits.len() {
            plan.splits[at].skip = skip;
        }
        match plan.split_refusal() {
            Some((line, refusal)) => Err(cat(&[path, ":", decimal(line), ": ", refusal])),
            None => Ok(plan),
        }
    }

    /// Why the split does not compile each file of the units exactly once,
    /// at which line. Each file goes to the split unit that names the
    /// deepest folder holding it, so the split must name every folder of the
    /// units, and folders of theirs only.
    fn split_refusal(&self) -> Option<(u64, &'static str)> {
        if self.splits.len() == 1 {
            return Some((self.splits[0].line, "a split of one unit"));
        }
        for split in &self.splits {
            for folder in split.folders {
                let mut inside = false;
                for unit in &self.units {
                    for above in unit.folders {
                        inside |= is_within(folder, above);
                    }
                }
                if !inside {
                    return Some((
                        split.line,
                        cat(&[
                            "split unit '",
                            split.name,
                            "' compiles '",
                            folder,
                            "', which no unit does",
                        ]),
                    ));
                }
            }
        }
        for unit in &self.units {
            for folder in unit.folders {
                if !is_one_of(folder, self.splits[0].skip) {
                    return Some((
                        unit.line,
                        cat(&["the split leaves out '", folder, "' of unit '", unit.name, "'"]),
                    ));
                }
            }
        }
        None
    }
}

/// Adds the unit that `values` define, a name and folders, to `units`; `kind`
/// names it in an error.
fn add_unit(units: &mut Vec<Unit>, kind: &str, values: &'static [&'static str], line: u64) -> Result<(), &'static str> {
    if values.is_empty() {
        return Err(cat(&["a ", kind, " without a name"]));
    }
    let name = values[0];
    let folders = &values[1..];
    if folders.is_empty() {
        return Err(cat(&[kind, " '", name, "' has no folders"]));
    }
    for unit in units as &[Unit] {
        if unit.name == name {
            return Err(cat(&[kind, " '", name, "' is defined twice"]));
        }
    }
    units.push(Unit {
        name,
        folders,
        skip: &[],
        line,
    });
    Ok(())
}

/// Adds a split unit, whose folders are plain and named once in the split.
fn add_split(
    units: &mut Vec<Unit>,
    named: &mut Vec<&'static str>,
    values: &'static [&'static str],
    line: u64,
) -> Result<(), &'static str> {
    add_unit(units, "split unit", values, line)?;
    for folder in &values[1..] {
        if !is_plain(folder) {
            return Err(cat(&["'", folder, "' is not a plain relative path"]));
        }
        if is_one_of(folder, named) {
            return Err(cat(&["'", folder, "' is named twice in the split"]));
        }
        named.push(folder);
    }
    Ok(())
}

/// Whether `folder` is `above` or below it.
fn is_within(folder: &str, above: &str) -> bool {
    let (folder, above) = (folder.as_bytes(), above.as_bytes());
    folder == above || (folder.len() > above.len() && folder[..above.len()] == *above && folder[above.len()] == b'/')
}

/// Whether `path` is relative, with parts between single slashes and none
/// of them `.` or `..`: the one way to write a folder, so that folders
/// compare as text.
fn is_plain(path: &'static str) -> bool {
    for part in split(path, b"/", false) {
        if part.is_empty() || *part == "." || *part == ".." {
            return false;
        }
    }
    true
}

/// Adds the .cpp files below `dir` to `out`, whose entries from `first` on
/// stay in path order.
fn collect_cpp(dir: &str, relative: &str, skip: &[&str], out: &mut Vec<&'static str>, first: usize) -> io::Result<()> {
    for entry in fs::read_dir(dir)? {
        let entry = entry?;
        let name = text(entry.file_name().as_encoded_bytes());
        let path = cat(&[relative, "/", name]);
        if entry.file_type()?.is_dir() {
            if !is_one_of(path, skip) {
                collect_cpp(cat(&[dir, "/", name]), path, skip, out, first)?;
            }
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
