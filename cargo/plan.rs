//! plugin.build, the definition of the C++ build that CMake reads too.

use std::fs;
use std::io;
use std::path::Path;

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
    /// Read, not used: the plug-in for one rustc keeps them in their unit.
    pub release_sources: Vec<String>,
    pub compile: Vec<String>,
    pub warnings: Vec<String>,
    pub warnings_gcc: Vec<String>,
    pub debug: Vec<String>,
    pub link: Vec<String>,
}

impl Plan {
    /// Reads plugin.build as strictly as CMake's reader (cmake/PluginBuild.cmake),
    /// refusing the same lines with the same errors, "FILE:LINE: what": a line is
    /// blank, a comment (`#` in its first column) or a setting whose key starts
    /// the line; words are separated by spaces, tabs and CRs.
    pub fn read(path: &Path) -> Result<Plan, String> {
        let text = fs::read_to_string(path).map_err(|e| format!("cannot read {}: {e}", path.display()))?;
        let mut plan = Plan::default();
        let mut seen: Vec<String> = Vec::new();
        for (index, line) in text.split('\n').enumerate() {
            let refuse = |what: String| Err(format!("{}:{}: {what}", path.display(), index + 1));
            let mut values: Vec<String> = line
                .split([' ', '\t', '\r'])
                .filter(|w| !w.is_empty())
                .map(str::to_string)
                .collect();
            if values.is_empty() || line.starts_with('#') {
                continue;
            }
            if line.starts_with([' ', '\t', '\r']) {
                return refuse("a setting starts at the beginning of its line".into());
            }
            if line.contains(';') {
                return refuse("a ';' in a setting".into());
            }
            let key = values.remove(0);
            if key == "unit" {
                if values.is_empty() {
                    return refuse("a unit without a name".into());
                }
                let name = values.remove(0);
                if values.is_empty() {
                    return refuse(format!("unit '{name}' has no folders"));
                }
                if plan.units.iter().any(|u| u.name == name) {
                    return refuse(format!("unit '{name}' is defined twice"));
                }
                plan.units.push(Unit { name, folders: values });
                continue;
            }
            let slot = match key.as_str() {
                "release-sources" => &mut plan.release_sources,
                "compile" => &mut plan.compile,
                "warnings" => &mut plan.warnings,
                "warnings-gcc" => &mut plan.warnings_gcc,
                "debug" => &mut plan.debug,
                "link" => &mut plan.link,
                _ => return refuse(format!("unknown setting '{key}'")),
            };
            if seen.contains(&key) {
                return refuse(format!("'{key}' is set twice"));
            }
            seen.push(key);
            *slot = values;
        }
        Ok(plan)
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
