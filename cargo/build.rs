//! Build script of the vornic_macros package.
//!
//! The artifact cargo builds for this proc-macro crate is the C++ plug-in:
//! rustc compiles the stub crate (src/lib/stub.rs), which writes the crate
//! metadata, and then links through the C compiler driver. This script
//! compiles the C++ code (as plugin.build says) and adds link arguments that
//! make the driver run this same program as its `ld.bfd`: `-fuse-ld=bfd -B
//! OUT_DIR/linker`. Run under that name, it links the C++ objects around
//! rustc's own metadata object for this crate, drops rustc's Rust objects and
//! libraries, and hands the result to the real linker (see link.rs).
//!
//! The requests are compiled against the bridge table of that rustc's release,
//! chosen as CMake chooses it (see bridge_table below).
//!
//! `VORNIC_MACROS_LIB=/path/to/libvornic_macros.so` takes a library built by
//! CMake instead, once its metadata shows it was built by the same rustc.

mod elf;
mod link;
mod plan;

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output, Stdio};

const HOST: &str = "x86_64-unknown-linux-gnu";

fn main() {
    let program = env::args_os().next().unwrap_or_default();
    if Path::new(&program).file_name() == Some(link::PROGRAM_NAME.as_ref()) {
        std::process::exit(link::main());
    }
    if let Err(message) = build() {
        eprintln!("error: vornic_macros: {message}");
        std::process::exit(1);
    }
}

fn build() -> Result<(), String> {
    let root = PathBuf::from(env_var("CARGO_MANIFEST_DIR")?);
    let out_dir = PathBuf::from(env_var("OUT_DIR")?);
    for path in ["plugin.build", "cargo", "host", "syntax", "src/lib", "tools/bridge_gen"] {
        println!("cargo:rerun-if-changed={}", root.join(path).display());
    }
    for var in ["CXX", "VORNIC_MACROS_LIB"] {
        println!("cargo:rerun-if-env-changed={var}");
    }

    let rustc = Rustc::describe()?;
    link::check_linker_setup()?;

    let mut inputs = String::new();
    match env::var_os("VORNIC_MACROS_LIB").filter(|v| !v.is_empty()) {
        Some(library) => {
            let library = check_prebuilt(Path::new(&library), &rustc.version)?;
            println!("cargo:rerun-if-changed={}", library.display());
            inputs.push_str(&format!("prebuilt {}\n", library.display()));
        }
        None => {
            let plan = plan::Plan::read(&root.join("plugin.build"))?;
            let compiler = CxxCompiler::find()?;
            let table = bridge_table(&rustc, &compiler, &root, &out_dir)?;
            for object in compiler.compile(&plan, &root, &table, &out_dir)? {
                inputs.push_str(&format!("input {}\n", object.display()));
            }
            inputs.push_str(&format!("input {}\n", compiler.static_runtime()?.display()));
            for option in &plan.link {
                inputs.push_str(&format!("option {option}\n"));
            }
        }
    }
    let linker_dir = link::install(&out_dir, &inputs)?;
    println!("cargo:rustc-link-arg=-fuse-ld=bfd");
    println!("cargo:rustc-link-arg=-B{}", linker_dir.display());
    println!("cargo:rustc-link-arg=-Wl,{}{}", link::MARKER, out_dir.display());
    Ok(())
}

fn env_var(name: &str) -> Result<OsString, String> {
    env::var_os(name).ok_or_else(|| format!("cargo did not set {name}"))
}

/// The rustc cargo runs.
struct Rustc {
    path: OsString,
    /// `rustc -V`, such as `rustc 1.95.0 (59807616e 2026-04-14)`.
    version: String,
    /// Such as `1.95.0` or `1.97.0-nightly`.
    release: String,
    sysroot: PathBuf,
}

impl Rustc {
    fn describe() -> Result<Rustc, String> {
        let path = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
        let shown = Path::new(&path).display().to_string();
        let query = |args: &[&str]| -> Result<String, String> {
            let output = Command::new(&path)
                .args(args)
                .output()
                .map_err(|e| format!("cannot run {shown} {}: {e}", args.join(" ")))?;
            if !output.status.success() {
                return Err(format!(
                    "{shown} {} failed: {}",
                    args.join(" "),
                    String::from_utf8_lossy(&output.stderr).trim()
                ));
            }
            Ok(String::from_utf8_lossy(&output.stdout).into_owned())
        };
        let text = query(&["-vV"])?;
        let field = |name: &str| {
            text.lines()
                .find_map(|line| line.strip_prefix(name))
                .map(str::trim)
                .unwrap_or("")
                .to_string()
        };
        let version = text.lines().next().unwrap_or("").trim().to_string();
        let host = field("host:");
        if host != HOST {
            return Err(format!(
                "cargo runs {version} for host {host}; the plug-in is built for {HOST} only"
            ));
        }
        let sysroot = PathBuf::from(query(&["--print", "sysroot"])?.trim());
        Ok(Rustc {
            path,
            version,
            release: field("release:"),
            sysroot,
        })
    }
}

/// The folder holding `vornic_bridge_table.hpp` for the rustc cargo runs.
/// The choice is tools/bridge_gen's, as CMake makes it: the checked-in table
/// of the release, unless the rustc is a prerelease with its own bridge
/// source (rust-src); else a table generated from that source; else a
/// refusal that says why. The common case, a checked-in table, is taken
/// here without building bridge_gen.
fn bridge_table(rustc: &Rustc, compiler: &CxxCompiler, root: &Path, out_dir: &Path) -> Result<PathBuf, String> {
    let dir = out_dir.join("bridge_table");
    fs::create_dir_all(&dir).map_err(|e| format!("cannot create {}: {e}", dir.display()))?;
    let out = dir.join("vornic_bridge_table.hpp");
    let tables = root.join("host").join("bridge_tables");
    let numbers: Vec<&str> = rustc.release.split(|c: char| !c.is_ascii_digit()).take(2).collect();
    let checked_in = tables.join(format!("rustc_{}.hpp", numbers.join("_")));
    let prerelease = rustc.release.contains('-');
    let own_source = rustc
        .sysroot
        .join("lib/rustlib/src/rust/library/proc_macro/src/bridge/mod.rs");
    if checked_in.is_file() && !(prerelease && own_source.is_file()) {
        fs::copy(&checked_in, &out).map_err(|e| format!("cannot copy {}: {e}", checked_in.display()))?;
        return Ok(dir);
    }
    let generator = out_dir.join("bridge_gen");
    let mut build = compiler.command();
    build.args(["-std=c++20", "-O1", "-I"]).arg(root);
    for entry in
        fs::read_dir(root.join("tools/bridge_gen")).map_err(|e| format!("cannot list tools/bridge_gen: {e}"))?
    {
        let path = entry.map_err(|e| e.to_string())?.path();
        if path.extension().map_or(false, |e| e == "cpp") {
            build.arg(path);
        }
    }
    compiler.check(build.arg("-o").arg(&generator).output(), "tools/bridge_gen")?;
    let output = Command::new(&generator)
        .arg("select")
        .arg("--rustc")
        .arg(&rustc.path)
        .arg("--tables")
        .arg(&tables)
        .arg("--out")
        .arg(&out)
        .output()
        .map_err(|e| format!("cannot run {}: {e}", generator.display()))?;
    if !output.status.success() {
        let said = String::from_utf8_lossy(&output.stderr);
        return Err(said.trim().trim_start_matches("vornic_macros: ").to_string());
    }
    Ok(dir)
}

/// The prebuilt library, once its crate metadata shows the compiler cargo runs.
fn check_prebuilt(library: &Path, rustc_version: &str) -> Result<PathBuf, String> {
    let shown = format!("VORNIC_MACROS_LIB={}", library.display());
    let bytes = fs::read(library).map_err(|e| {
        format!("{shown}: {e}; point it at a libvornic_macros.so built by CMake, or unset it to build the plug-in")
    })?;
    let built_for = elf::section(&bytes, ".rustc")
        .and_then(elf::metadata_rustc_version)
        .ok_or_else(|| format!("{shown} holds no crate metadata; point it at a libvornic_macros.so built by CMake"))?;
    if built_for != rustc_version {
        let strip = |v: &str| v.strip_prefix("rustc ").unwrap_or(v).to_string();
        return Err(format!(
            "{shown} was built for rustc {}, cargo runs rustc {}; rebuild it with that rustc \
             (cmake -DVORNIC_RUSTC=...) or unset VORNIC_MACROS_LIB to build the plug-in from source",
            strip(&built_for),
            strip(rustc_version)
        ));
    }
    Ok(fs::canonicalize(library).unwrap_or_else(|_| library.to_path_buf()))
}

/// The C++ compiler: `$CXX` (a program and its leading options), else `c++`.
struct CxxCompiler {
    invocation: String,
    program: String,
    args: Vec<String>,
    banner: String,
    is_gcc: bool,
}

impl CxxCompiler {
    fn find() -> Result<CxxCompiler, String> {
        let invocation = env::var("CXX")
            .ok()
            .filter(|v| !v.trim().is_empty())
            .unwrap_or_else(|| "c++".into());
        let mut words = invocation.split_whitespace().map(str::to_string);
        let program = words.next().unwrap_or_default();
        let args: Vec<String> = words.collect();
        let output = Command::new(&program)
            .args(&args)
            .arg("--version")
            .output()
            .map_err(|e| {
                format!(
                    "no C++ compiler: cannot run `{invocation}` ({e}). The plug-in is C++20: install g++ 12 or clang 14 \
                 or later (Debian and Ubuntu: `apt-get install g++`), or set CXX to one."
                )
            })?;
        let banner = String::from_utf8_lossy(&output.stdout)
            .lines()
            .next()
            .unwrap_or("")
            .trim()
            .to_string();
        let is_gcc = !banner.to_lowercase().contains("clang");
        Ok(CxxCompiler {
            invocation,
            program,
            args,
            banner,
            is_gcc,
        })
    }

    fn command(&self) -> Command {
        let mut command = Command::new(&self.program);
        command.args(&self.args);
        command
    }

    fn describe(&self) -> String {
        format!("`{}` ({})", self.invocation, self.banner)
    }

    /// Compiles every unit of the plan, release sources included, with the
    /// bridge table's folder first on the include path; in parallel. Returns
    /// the objects.
    fn compile(&self, plan: &plan::Plan, root: &Path, table: &Path, out_dir: &Path) -> Result<Vec<PathBuf>, String> {
        let debug = env::var("DEBUG").map(|v| v == "true").unwrap_or(false);
        let mut units = Vec::new();
        for unit in &plan.units {
            let sources = plan
                .unit_sources(unit, root)
                .map_err(|e| format!("cannot list the sources of unit {}: {e}", unit.name))?;
            units.push((
                unit.name.clone(),
                plan::unity_source(&format!("unit {}", unit.name), &sources),
            ));
        }
        let mut jobs = Vec::new();
        for (name, text) in units {
            let source = out_dir.join(format!("{name}.cpp"));
            fs::write(&source, text).map_err(|e| format!("cannot write {}: {e}", source.display()))?;
            let object = out_dir.join(format!("{name}.o"));
            let mut command = self.command();
            command.args(&plan.compile).args(&plan.warnings);
            if self.is_gcc {
                command.args(&plan.warnings_gcc);
            }
            if debug {
                command.args(&plan.debug);
            }
            command
                .arg("-I")
                .arg(table)
                .arg("-I")
                .arg(root)
                .arg("-c")
                .arg(&source)
                .arg("-o")
                .arg(&object);
            jobs.push((command, object));
        }
        // Every compiler runs at once; each is waited for in turn.
        let children: Vec<_> = jobs
            .into_iter()
            .map(|(mut command, object)| (command.stdout(Stdio::piped()).stderr(Stdio::piped()).spawn(), object))
            .collect();
        let mut objects = Vec::new();
        for (child, object) in children {
            self.check(child.and_then(|c| c.wait_with_output()), "the plug-in")?;
            objects.push(object);
        }
        Ok(objects)
    }

    /// Turns a failed compile into the compiler's own words and what it needs.
    fn check(&self, result: std::io::Result<Output>, what: &str) -> Result<(), String> {
        let output = result.map_err(|e| format!("cannot run the C++ compiler {}: {e}", self.describe()))?;
        if output.status.success() {
            return Ok(());
        }
        Err(format!(
            "compiling {what} with the C++ compiler {} failed; it needs C++20 (g++ 12 or clang 14 or later; \
             set CXX to choose another compiler):\n{}",
            self.describe(),
            String::from_utf8_lossy(&output.stderr).trim_end()
        ))
    }

    /// The static C++ runtime library, linked into the plug-in.
    fn static_runtime(&self) -> Result<PathBuf, String> {
        let output = self
            .command()
            .arg("-print-file-name=libstdc++.a")
            .output()
            .map_err(|e| format!("cannot run the C++ compiler {}: {e}", self.describe()))?;
        let path = PathBuf::from(String::from_utf8_lossy(&output.stdout).trim());
        if !path.is_absolute() || !path.is_file() {
            return Err(format!(
                "the C++ compiler {} has no static C++ runtime (libstdc++.a), which the plug-in links in; \
                 install it (Debian and Ubuntu: `apt-get install libstdc++-12-dev`, part of g++)",
                self.describe()
            ));
        }
        Ok(path)
    }
}
