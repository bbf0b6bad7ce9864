//! plugin.build, the definition of the C++ build that CMake reads too.
//!
//! What it reads lives as long as the build script (`&'static str`, never
//! freed), which keeps the reader cheap to compile.

use std::fs;
use std::io;
use std::path::Path;

pub struct Unit {
    pub name: &'static str,
    pub folders: Vec<&'static str>,
}

impl Unit {
    /// The sources relative to `root`: the folders in the order given, the
    /// .cpp files below each at any depth in path order. The plug-in for one
    /// rustc keeps the release sources in their place.
    pub fn sources(&self, root: &Path) -> io::Result<Vec<&'static str>> {
        let mut all = Vec::new();
        for folder in &self.folders {
            let mut found = Vec::new();
            collect_cpp(&root.join(folder), folder, &mut found)?;
            all.append(&mut found);
        }
        Ok(all)
    }
}

#[derive(Default)]
pub struct Plan {
    pub units: Vec<Unit>,
    /// Read, not used: the plug-in for one rustc keeps them in their unit.
    pub release_sources: Vec<&'static str>,
    pub compile: Vec<&'static str>,
    pub warnings: Vec<&'static str>,
    pub warnings_gcc: Vec<&'static str>,
    pub debug: Vec<&'static str>,
    pub link: Vec<&'static str>,
}

/// What separates the words of a line.
fn is_separator(c: char) -> bool {
    c == ' ' || c == '\t' || c == '\r'
}

/// The words of `line`.
fn words(line: &'static str) -> Vec<&'static str> {
    let mut words = Vec::new();
    for word in line.split(is_separator) {
        if !word.is_empty() {
            words.push(word);
        }
    }
    words
}

impl Plan {
    /// Reads plugin.build as strictly as CMake's reader (cmake/PluginBuild.cmake),
    /// refusing the same lines with the same errors, "FILE:LINE: what": a line is
    /// blank, a comment (`#` in its first column) or a setting whose key starts
    /// the line; words are separated by spaces, tabs and CRs.
    pub fn read(path: &Path) -> Result<Plan, String> {
        let text: &'static str = match fs::read_to_string(path) {
            Ok(text) => text.leak(),
            Err(e) => return Err(format!("cannot read {}: {e}", path.display())),
        };
        let mut plan = Plan::default();
        // The settings seen, one bit each.
        let mut seen = 0u8;
        let mut number = 0;
        for line in text.split('\n') {
            number += 1;
            let mut values = words(line);
            if values.is_empty() || line.starts_with('#') {
                continue;
            }
            let refusal = if matches!(line.as_bytes()[0], b' ' | b'\t' | b'\r') {
                "a setting starts at the beginning of its line".to_string()
            } else if line.as_bytes().contains(&b';') {
                "a ';' in a setting".to_string()
            } else {
                let key = values.remove(0);
                let (slot, bit) = match key {
                    "unit" => match plan.add_unit(values) {
                        Ok(()) => continue,
                        Err(refusal) => return Err(format!("{}:{number}: {refusal}", path.display())),
                    },
                    "release-sources" => (&mut plan.release_sources, 1),
                    "compile" => (&mut plan.compile, 2),
                    "warnings" => (&mut plan.warnings, 4),
                    "warnings-gcc" => (&mut plan.warnings_gcc, 8),
                    "debug" => (&mut plan.debug, 16),
                    "link" => (&mut plan.link, 32),
                    _ => return Err(format!("{}:{number}: unknown setting '{key}'", path.display())),
                };
                if seen & bit == 0 {
                    seen |= bit;
                    *slot = values;
                    continue;
                }
                format!("'{key}' is set twice")
            };
            return Err(format!("{}:{number}: {refusal}", path.display()));
        }
        Ok(plan)
    }

    /// Adds the unit that `values` define, a name and folders.
    fn add_unit(&mut self, mut values: Vec<&'static str>) -> Result<(), String> {
        if values.is_empty() {
            return Err("a unit without a name".into());
        }
        let name = values.remove(0);
        if values.is_empty() {
            return Err(format!("unit '{name}' has no folders"));
        }
        for unit in &self.units {
            if unit.name == name {
                return Err(format!("unit '{name}' is defined twice"));
            }
        }
        self.units.push(Unit { name, folders: values });
        Ok(())
    }
}

/// Adds the .cpp files below `dir` to `out`, which stays in path order.
fn collect_cpp(dir: &Path, relative: &str, out: &mut Vec<&'static str>) -> io::Result<()> {
    for entry in fs::read_dir(dir)? {
        let entry = entry?;
        let mut path = String::from(relative);
        path.push('/');
        path.push_str(&entry.file_name().to_string_lossy());
        if entry.file_type()?.is_dir() {
            collect_cpp(&entry.path(), &path, out)?;
        } else if path.ends_with(".cpp") {
            // In path order, as they are found.
            let path = path.leak();
            let mut at = out.len();
            while at > 0 && *out[at - 1] > *path {
                at -= 1;
            }
            out.insert(at, path);
        }
    }
    Ok(())
}
