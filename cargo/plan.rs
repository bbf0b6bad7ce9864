//! plugin.build, the definition of the C++ build that CMake reads too.

use std::fs;
use std::io;
use std::path::Path;

use crate::compiler::words;
use crate::fail;

pub struct Unit {
    pub name: String,
    pub folders: Vec<String>,
}

impl Unit {
    /// The sources relative to `root`: the folders in the order given, the
    /// .cpp files below each at any depth in path order. The plug-in for one
    /// rustc keeps the release sources in their place.
    pub fn sources(&self, root: &Path) -> io::Result<Vec<String>> {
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
    pub compile: Vec<String>,
    pub warnings: Vec<String>,
    pub warnings_gcc: Vec<String>,
    pub debug: Vec<String>,
    pub link: Vec<String>,
}

impl Plan {
    pub fn read(path: &Path) -> Plan {
        let text = match fs::read_to_string(path) {
            Ok(text) => text,
            Err(e) => fail(format!("cannot read {}: {e}", path.display())),
        };
        let mut plan = Plan::default();
        for line in text.lines() {
            let mut values = words(line);
            if values.is_empty() || values[0].starts_with('#') {
                continue;
            }
            let key = values.remove(0);
            let slot = match key.as_str() {
                "unit" if values.is_empty() => fail(format!("{}: a unit without a name", path.display())),
                "unit" => {
                    let name = values.remove(0);
                    plan.units.push(Unit { name, folders: values });
                    continue;
                }
                // One rustc here: its release sources stay in their unit.
                "release-sources" => continue,
                "compile" => &mut plan.compile,
                "warnings" => &mut plan.warnings,
                "warnings-gcc" => &mut plan.warnings_gcc,
                "debug" => &mut plan.debug,
                "link" => &mut plan.link,
                _ => fail(format!("{}: unknown setting '{key}'", path.display())),
            };
            *slot = values;
        }
        plan
    }
}

/// The text of a generated file that includes every source.
pub fn unity_source(what: &str, sources: &[String]) -> String {
    let mut text = String::from("// Generated from ");
    text.push_str(what);
    text.push_str(".\n");
    for source in sources {
        text.push_str("#include \"");
        text.push_str(source);
        text.push_str("\"\n");
    }
    text
}

/// Adds the .cpp files below `dir` to `out`, which stays in path order.
fn collect_cpp(dir: &Path, relative: &str, out: &mut Vec<String>) -> io::Result<()> {
    for entry in fs::read_dir(dir)? {
        let entry = entry?;
        let name = entry.file_name();
        let name = name.to_string_lossy();
        let mut path = String::from(relative);
        path.push('/');
        path.push_str(&name);
        if entry.file_type()?.is_dir() {
            collect_cpp(&entry.path(), &path, out)?;
        } else if name.ends_with(".cpp") {
            // In path order, as they are found.
            let at = out.binary_search(&path).unwrap_or_else(|at| at);
            out.insert(at, path);
        }
    }
    Ok(())
}
