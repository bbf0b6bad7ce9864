//! The C++ compiler, chosen as the `cc` crate chooses it.
//!
//! The compiler: the first set of `CXX_<target>`, `CXX_<target_with_underscores>`,
//! `HOST_CXX` (`TARGET_CXX` when cross-compiling) and `CXX`, a program and its
//! leading options; else the first of `c++`, `g++` and `clang++` that runs. Its
//! options: `CXXFLAGS` looked up the same way, after the plug-in's own. A
//! compiler cache that cargo runs rustc through (`RUSTC_WRAPPER` of sccache,
//! cachepot or buildcache) runs every compile too.

use std::env;
use std::ffi::OsString;
use std::path::{Path, PathBuf};
use std::process::Command;

const CACHES: &[&str] = &["sccache", "cachepot", "buildcache"];
const WRAPPERS: &[&str] = &["sccache", "cachepot", "buildcache", "ccache", "distcc"];
const DEFAULTS: &[&str] = &["c++", "g++", "clang++"];
const NEEDS: &str =
    "The plug-in is C++20: install g++ 12 or clang 14 or later (Debian and Ubuntu: `apt-get install g++`), \
                     or set CXX to one.";

pub struct CxxCompiler {
    /// The program and its leading options.
    words: Vec<String>,
    /// The compiler cache that runs each compile, if any.
    cache: Option<OsString>,
    /// The first line of `--version`.
    banner: String,
    pub is_gcc: bool,
    /// The user's options (CXXFLAGS).
    pub flags: Vec<String>,
}

/// The first of the variables `base` is looked up as that is set, and its value.
fn lookup(base: &str) -> Option<(String, String)> {
    let target = env::var("TARGET").unwrap_or_default();
    let kind = if env::var("HOST").ok().as_deref() == Some(target.as_str()) {
        "HOST"
    } else {
        "TARGET"
    };
    let names = [
        format!("{base}_{target}"),
        format!("{base}_{}", target.replace('-', "_")),
        format!("{kind}_{base}"),
        base.into(),
    ];
    for name in &names {
        println!("cargo:rerun-if-env-changed={name}");
    }
    names.into_iter().find_map(|name| {
        let value = env::var(&name).ok().filter(|v| !v.trim().is_empty())?;
        Some((name, value))
    })
}

fn stem(program: &str) -> &str {
    let name = program.rsplit('/').next().unwrap_or(program);
    name.split('.').next().unwrap_or(name)
}

/// The first line `--version` prints.
fn banner(words: &[String]) -> Result<String, String> {
    let output = Command::new(&words[0])
        .args(&words[1..])
        .arg("--version")
        .output()
        .map_err(|e| e.to_string())?;
    if !output.status.success() {
        return Err(format!(
            "`--version` failed: {}",
            String::from_utf8_lossy(&output.stderr).trim()
        ));
    }
    Ok(String::from_utf8_lossy(&output.stdout)
        .lines()
        .next()
        .unwrap_or("")
        .trim()
        .to_string())
}

impl CxxCompiler {
    pub fn find() -> Result<CxxCompiler, String> {
        let flags =
            lookup("CXXFLAGS").map_or_else(Vec::new, |(_, v)| v.split_whitespace().map(str::to_string).collect());
        let (words, banner) = match lookup("CXX") {
            Some((name, value)) => {
                let words: Vec<String> = value.split_whitespace().map(str::to_string).collect();
                let banner = banner(&words)
                    .map_err(|e| format!("no C++ compiler: cannot run `{value}`, which {name} names ({e}). {NEEDS}"))?;
                (words, banner)
            }
            None => {
                let mut tried = Vec::new();
                let mut found = None;
                for program in DEFAULTS {
                    let words = vec![program.to_string()];
                    match banner(&words) {
                        Ok(banner) => {
                            found = Some((words, banner));
                            break;
                        }
                        Err(e) => tried.push(format!("`{program}` ({e})")),
                    }
                }
                found.ok_or_else(|| format!("no C++ compiler: cannot run {}. {NEEDS}", tried.join(", ")))?
            }
        };
        let wrapped = WRAPPERS.contains(&stem(&words[0]));
        let cache = env::var_os("RUSTC_WRAPPER").filter(|w| !wrapped && CACHES.contains(&stem(&w.to_string_lossy())));
        let is_gcc = !banner.to_lowercase().contains("clang");
        Ok(CxxCompiler {
            words,
            cache,
            banner,
            is_gcc,
            flags,
        })
    }

    /// The compiler, to run as it is.
    pub fn command(&self) -> Command {
        let mut command = Command::new(&self.words[0]);
        command.args(&self.words[1..]);
        command
    }

    /// The compiler for one compile (`-c`), through the compiler cache if any.
    pub fn compile_command(&self) -> Command {
        match &self.cache {
            Some(cache) => {
                let mut command = Command::new(cache);
                command.args(&self.words);
                command
            }
            None => self.command(),
        }
    }

    pub fn describe(&self) -> String {
        format!("`{}` ({})", self.words.join(" "), self.banner)
    }

    /// A failed compile, in the compiler's own words and with what it needs.
    pub fn failed(&self, what: &str, said: &str) -> String {
        format!(
            "compiling {what} with the C++ compiler {} failed; it needs C++20 (g++ 12 or clang 14 or later; \
             set CXX to choose another compiler):\n{said}",
            self.describe()
        )
    }

    /// The static C++ runtime library, linked into the plug-in.
    pub fn static_runtime(&self) -> Result<PathBuf, String> {
        let output = self
            .command()
            .arg("-print-file-name=libstdc++.a")
            .output()
            .map_err(|e| format!("cannot run the C++ compiler {}: {e}", self.describe()))?;
        let path = PathBuf::from(String::from_utf8_lossy(&output.stdout).trim());
        if !path.is_absolute() || !Path::new(&path).is_file() {
            return Err(format!(
                "the C++ compiler {} has no static C++ runtime (libstdc++.a), which the plug-in links in; \
                 install it (Debian and Ubuntu: `apt-get install libstdc++-12-dev`, part of g++)",
                self.describe()
            ));
        }
        Ok(path)
    }
}
