//! The C++ compiler, chosen as the `cc` crate chooses it.
//!
//! The compiler: the first set of `CXX_<target>`, `CXX_<target_with_underscores>`,
//! `HOST_CXX` (`TARGET_CXX` when cross-compiling) and `CXX`, a program and its
//! leading options; else the first of `c++`, `g++` and `clang++` that runs. Its
//! options: `CXXFLAGS`, looked up the same way, after the plug-in's own. A
//! compiler cache that cargo runs rustc through (`RUSTC_WRAPPER` of sccache,
//! cachepot or buildcache) runs every compile too.

use std::mem::ManuallyDrop;
use std::process::Command;

use crate::strings::{cat, is_one_of, lines, said, split, text, trim, words};
use crate::{command as new_command, fail, is_file, out, var};

const CACHES: &[&str] = &["sccache", "cachepot", "buildcache"];
const WRAPPERS: &[&str] = &["sccache", "cachepot", "buildcache", "ccache", "distcc"];
const DEFAULTS: &[&str] = &["c++", "g++", "clang++"];
const NEEDS: &str = "The plug-in is C++20: install g++ 12 or clang 14 or later (Debian and Ubuntu: \
                     `apt-get install g++`), or set CXX to one.";

pub struct CxxCompiler {
    /// The program and its leading options.
    words: &'static [&'static str],
    /// The compiler cache that runs each compile, if any.
    cache: Option<&'static str>,
    /// The first line of `--version`.
    banner: &'static str,
    pub is_gcc: bool,
    /// The user's options (CXXFLAGS).
    pub flags: &'static [&'static str],
}

/// The first of the variables that `base` is looked up as that is set: its
/// name and value.
fn lookup(base: &str) -> Option<(&'static str, &'static str)> {
    let target = var("TARGET");
    let kind = if var("HOST") == target { "HOST" } else { "TARGET" };
    let underscored = underscored(target, false);
    let names = [
        cat(&[base, "_", target]),
        cat(&[base, "_", underscored]),
        cat(&[kind, "_", base]),
        cat(&[base]),
    ];
    let mut found = None;
    for name in names {
        out(&["cargo:rerun-if-env-changed=", name]);
        let value = var(name);
        if found.is_none() && !trim(value).is_empty() {
            found = Some((name, value));
        }
    }
    found
}

/// A program's name without folder and extension, such as `sccache`.
fn stem(program: &'static str) -> &'static str {
    let mut name = "";
    for part in split(program, b"/", true) {
        name = part;
    }
    split(name, b".", false)[0]
}

/// `text` with `_` for every `-`, and in upper case with `upper`.
pub fn underscored(text: &str, upper: bool) -> &'static str {
    let mut bytes = Vec::new();
    for byte in text.bytes() {
        bytes.push(match byte {
            b'-' => b'_',
            _ if upper => byte.to_ascii_uppercase(),
            _ => byte,
        });
    }
    crate::text(&bytes)
}

/// A command that runs `words`, a program and its leading options.
fn command(words: &[&str]) -> ManuallyDrop<Command> {
    let mut command = new_command(words[0]);
    for word in &words[1..] {
        command.arg(word);
    }
    command
}

/// The first line that `--version` prints.
fn banner(words: &[&str]) -> Result<&'static str, &'static str> {
    let output = match command(words).arg("--version").output() {
        Ok(output) => output,
        Err(e) => return Err(said(&e)),
    };
    if !output.status.success() {
        return Err(cat(&["`--version` failed: ", trim(text(&output.stderr))]));
    }
    match lines(text(&output.stdout)).first() {
        Some(line) => Ok(trim(line)),
        None => Ok(""),
    }
}

impl CxxCompiler {
    pub fn find() -> CxxCompiler {
        let flags = match lookup("CXXFLAGS") {
            Some((_, value)) => words(value),
            None => &[],
        };
        let (words, banner) = match lookup("CXX") {
            Some((name, value)) => {
                let words = words(value);
                match banner(words) {
                    Ok(banner) => (words, banner),
                    Err(e) => fail(cat(&[
                        "no C++ compiler: cannot run `",
                        value,
                        "`, which ",
                        name,
                        " names (",
                        e,
                        "). ",
                        NEEDS,
                    ])),
                }
            }
            None => default_compiler(),
        };
        let wrapper = var("RUSTC_WRAPPER");
        let mut cache = None;
        if !is_one_of(stem(words[0]), WRAPPERS) && is_one_of(stem(wrapper), CACHES) {
            cache = Some(wrapper);
        }
        let mut is_gcc = true;
        for word in split(banner, b" ", true) {
            is_gcc &= *word != "clang";
        }
        CxxCompiler {
            words,
            cache,
            banner,
            is_gcc,
            flags,
        }
    }

    /// The compiler, to run as it is.
    pub fn command(&self) -> ManuallyDrop<Command> {
        command(self.words)
    }

    /// The compiler for one compile (`-c`), through the compiler cache if any.
    pub fn compile_command(&self) -> ManuallyDrop<Command> {
        let Some(cache) = &self.cache else {
            return self.command();
        };
        let mut command = new_command(cache);
        for word in self.words {
            command.arg(word);
        }
        command
    }

    /// The compiler as a message names it: its command and what it says it is.
    fn describe(&self) -> &'static str {
        let mut text = String::from("`");
        for word in self.words {
            if text.len() > 1 {
                text.push(' ');
            }
            text.push_str(word);
        }
        cat(&[&text, "` (", self.banner, ")"])
    }

    /// A failed compile, in the compiler's own words and with what it needs.
    pub fn failed(&self, what: &str, said: &str) -> &'static str {
        cat(&[
            "compiling ",
            what,
            " with the C++ compiler ",
            self.describe(),
            " failed; it needs C++20 (g++ 12 or clang 14 or later; set CXX to choose another compiler):\n",
            said,
        ])
    }

    /// The static C++ runtime library, linked into the plug-in.
    pub fn static_runtime(&self) -> &'static str {
        let path = match self.command().arg("-print-file-name=libstdc++.a").output() {
            Ok(output) => trim(text(&output.stdout)),
            Err(_) => "",
        };
        if !path.starts_with('/') || !is_file(path) {
            fail(cat(&[
                "the C++ compiler ",
                self.describe(),
                " has no static C++ runtime (libstdc++.a), which the plug-in links in; install it (Debian and \
                 Ubuntu: `apt-get install libstdc++-12-dev`, part of g++)",
            ]));
        }
        path
    }
}

/// The first of `c++`, `g++` and `clang++` that runs.
fn default_compiler() -> (&'static [&'static str], &'static str) {
    let mut tried = String::new();
    for program in DEFAULTS {
        let words = std::slice::from_ref(program);
        match banner(words) {
            Ok(banner) => return (words, banner),
            Err(e) => {
                if !tried.is_empty() {
                    tried.push_str(", ");
                }
                tried.push_str(cat(&["`", program, "` (", e, ")"]));
            }
        }
    }
    fail(cat(&["no C++ compiler: cannot run ", &tried, ". ", NEEDS]))
}
