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
            found.sort();
            all.extend(found);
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
    pub fn read(path: &Path) -> Result<Plan, String> {
        let text = fs::read_to_string(path).map_err(|e| format!("cannot read {}: {e}", path.display()))?;
        let mut plan = Plan::default();
        for line in text.lines() {
            let mut words = line.split_whitespace().map(str::to_string);
            let key = match words.next() {
                Some(key) if !key.starts_with('#') => key,
                _ => continue,
            };
            let values: Vec<String> = words.collect();
            match key.as_str() {
                "unit" => match values.split_first() {
                    Some((name, folders)) => plan.units.push(Unit {
                        name: name.clone(),
                        folders: folders.to_vec(),
                    }),
                    None => return Err(format!("{}: a unit without a name", path.display())),
                },
                // One rustc here: its release sources stay in their unit.
                "release-sources" => {}
                "compile" => plan.compile = values,
                "warnings" => plan.warnings = values,
                "warnings-gcc" => plan.warnings_gcc = values,
                "debug" => plan.debug = values,
                "link" => plan.link = values,
                _ => return Err(format!("{}: unknown setting '{key}'", path.display())),
            }
        }
        Ok(plan)
    }
}

/// The text of a generated file that includes every source.
pub fn unity_source(what: &str, sources: &[String]) -> String {
    let mut text = format!("// Generated from {what}.\n");
    for source in sources {
        text.push_str("#include \"");
        text.push_str(source);
        text.push_str("\"\n");
    }
    text
}

fn collect_cpp(dir: &Path, relative: &str, out: &mut Vec<String>) -> io::Result<()> {
    for entry in fs::read_dir(dir)? {
        let entry = entry?;
        let name = entry.file_name().to_string_lossy().into_owned();
        let relative = format!("{relative}/{name}");
        if entry.file_type()?.is_dir() {
            collect_cpp(&entry.path(), &relative, out)?;
        } else if name.ends_with(".cpp") {
            out.push(relative);
        }
    }
    Ok(())
}
