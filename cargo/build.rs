//! Build script of the vornic_macros package.
//!
//! The artifact cargo builds for this proc-macro crate is the C++ plug-in:
//! rustc compiles the stub crate (src/lib/stub.rs), which writes the crate
//! metadata, and then links through the C compiler driver. This script
//! compiles, side by side and within cargo's jobs, the plug-in's units (as
//! plugin.build says) and the package's linker (cargo/linker), a small C++
//! program that needs only the C library. Link arguments then make the driver
//! run that program as its linker for this crate's link (`-fuse-ld=bfd -B
//! OUT_DIR/linker`); it links the plug-in around rustc's own metadata object
//! for the crate as the link plan beside it says (cargo/link_plan.rs) and
//! hands the link to the linker that would have run.
//!
//! The requests are compiled against the bridge table of that rustc's release,
//! chosen as CMake chooses it (see bridge_table below).
//!
//! `VORNIC_MACROS_LIB=/path/to/libvornic_macros.so` takes a library built by
//! CMake instead, once its metadata shows it was built by the same rustc.

mod cargo_process;
mod compiler;
mod jobs;
mod link_plan;
mod plan;
mod rustflags;

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

use compiler::CxxCompiler;
use jobs::{Job, Jobserver};
use link_plan::LinkPlan;
use plan::{Plan, Unit};
use rustflags::LinkSetup;

/// The option that marks this crate's link; only the package's linker knows
/// it (cargo/linker/main.cpp).
const MARKER: &str = "--vornic-macros-link";
/// What the package's linker is asked for the compiler in a library's metadata.
const METADATA_VERSION: &str = "--vornic-metadata-version";
/// How the package's linker is compiled: fast, without exceptions, and linked
/// so that it needs only the C library and runs wherever the link runs.
const LINKER_COMPILE: &[&str] = &["-std=c++20", "-O0", "-fno-exceptions", "-fno-rtti"];
const LINKER_LINK: &[&str] = &["-static-libstdc++", "-static-libgcc"];

fn main() {
    if let Err(message) = build() {
        eprintln!("error: vornic_macros: {message}");
        std::process::exit(1);
    }
}

fn build() -> Result<(), String> {
    // First, before this process opens another file: the jobserver's
    // descriptors are the only ones it inherits.
    let mut jobserver = Jobserver::from_cargo();
    let root = PathBuf::from(cargo_var("CARGO_MANIFEST_DIR")?);
    let out_dir = PathBuf::from(cargo_var("OUT_DIR")?);
    for path in ["plugin.build", "cargo", "host", "syntax", "src/lib", "tools/bridge_gen"] {
        println!("cargo:rerun-if-changed={}", root.join(path).display());
    }
    let os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    if os != "linux" {
        return Err(format!(
            "the cargo package builds the plug-in for Linux only; this build is for {os}"
        ));
    }
    let setup = LinkSetup::read()?;
    let rustc = Rustc::describe()?;
    let compiler = CxxCompiler::find()?;
    let plan = Plan::read(&root.join("plugin.build"))?;

    let linker_dir = out_dir.join("linker");
    fs::create_dir_all(&linker_dir).map_err(|e| format!("cannot create {}: {e}", linker_dir.display()))?;
    let linker = linker_dir.join(format!("ld.{}", setup.driver_choice));
    let mut jobs = vec![linker_job(&compiler, &plan, &root, &out_dir, &linker)?];
    let mut link_plan = LinkPlan {
        ld_path: setup.ld_path.clone(),
        fuse_ld: setup.fuse_ld,
        ..LinkPlan::default()
    };
    match prebuilt_library()? {
        Some(library) => {
            run(&mut jobserver, &compiler, jobs)?;
            check_prebuilt(&linker, &library, &rustc.version)?;
            link_plan.prebuilt = Some(library);
        }
        None => {
            let table = bridge_table(&rustc, &compiler, &root, &out_dir, &mut jobserver)?;
            let debug = env::var("DEBUG").is_ok_and(|v| v == "true");
            for unit in &plan.units {
                let (job, object) = unit_job(unit, &compiler, &plan, debug, &root, &table, &out_dir)?;
                jobs.push(job);
                link_plan.inputs.push(object);
            }
            link_plan.inputs.push(compiler.static_runtime()?);
            link_plan.options = plan.link;
            run(&mut jobserver, &compiler, jobs)?;
        }
    }
    link_plan.write(&linker_dir.join("link-plan"))?;

    println!("cargo:rustc-link-arg=-fuse-ld={}", setup.driver_choice);
    println!("cargo:rustc-link-arg=-B{}", linker_dir.display());
    if setup.ld_path.is_some() {
        println!("cargo:rustc-link-arg=--ld-path={}", linker.display());
    }
    println!("cargo:rustc-link-arg=-Wl,{MARKER}");
    Ok(())
}

fn cargo_var(name: &str) -> Result<String, String> {
    env::var(name).map_err(|_| format!("cargo did not set {name}"))
}

/// Runs the compiles within cargo's jobs; what a compiler said of a compile
/// that succeeded is passed on as cargo's warnings.
fn run(jobserver: &mut Jobserver, compiler: &CxxCompiler, jobs: Vec<Job>) -> Result<(), String> {
    let logs: Vec<PathBuf> = jobs.iter().map(|job| job.log.clone()).collect();
    jobserver
        .run(jobs)
        .map_err(|failure| compiler.failed(&failure.what, &failure.reason))?;
    for log in logs {
        for line in jobs::read_log(&log).lines() {
            println!("cargo:warning={line}");
        }
    }
    Ok(())
}

/// A generated file that includes every source of `unit`.
fn unity_file(unit: &Unit, what: &str, root: &Path, path: &Path) -> Result<(), String> {
    let sources = unit
        .sources(root)
        .map_err(|e| format!("cannot list the sources of {what}: {e}"))?;
    fs::write(path, plan::unity_source(what, &sources)).map_err(|e| format!("cannot write {}: {e}", path.display()))
}

fn linker_job(compiler: &CxxCompiler, plan: &Plan, root: &Path, out_dir: &Path, linker: &Path) -> Result<Job, String> {
    let unit = Unit {
        name: "linker".into(),
        folders: vec!["cargo/linker".into()],
    };
    let source = out_dir.join("vornic_linker.cpp");
    unity_file(&unit, "the package's linker, cargo/linker", root, &source)?;
    let mut command = compiler.command();
    command.args(LINKER_COMPILE).args(&plan.warnings);
    if compiler.is_gcc {
        command.args(&plan.warnings_gcc);
    }
    command
        .args(&compiler.flags)
        .arg("-I")
        .arg(root)
        .arg(&source)
        .arg("-o")
        .arg(linker)
        .args(LINKER_LINK);
    Ok(Job {
        what: "the package's linker".into(),
        command,
        log: out_dir.join("vornic_linker.log"),
    })
}

fn unit_job(
    unit: &Unit,
    compiler: &CxxCompiler,
    plan: &Plan,
    debug: bool,
    root: &Path,
    table: &Path,
    out_dir: &Path,
) -> Result<(Job, PathBuf), String> {
    let source = out_dir.join(format!("{}.cpp", unit.name));
    unity_file(unit, &format!("plugin.build: unit {}", unit.name), root, &source)?;
    let object = out_dir.join(format!("{}.o", unit.name));
    let mut command = compiler.compile_command();
    command.args(&plan.compile).args(&plan.warnings);
    if compiler.is_gcc {
        command.args(&plan.warnings_gcc);
    }
    if debug {
        command.args(&plan.debug);
    }
    command.args(&compiler.flags).arg("-I").arg(table).arg("-I").arg(root);
    command.arg("-c").arg(&source).arg("-o").arg(&object);
    let job = Job {
        what: "the plug-in".into(),
        command,
        log: out_dir.join(format!("{}.log", unit.name)),
    };
    Ok((job, object))
}

/// The rustc cargo runs.
struct Rustc {
    path: String,
    /// `rustc -V`, such as `rustc 1.95.0 (59807616e 2026-04-14)`.
    version: String,
    /// Such as `1.95.0` or `1.97.0-nightly`.
    release: String,
}

impl Rustc {
    fn describe() -> Result<Rustc, String> {
        let path = env::var("RUSTC").unwrap_or_else(|_| "rustc".into());
        let text = query(&path, &["-vV"])?;
        let version = text.lines().next().unwrap_or("").trim().to_string();
        let release = text
            .lines()
            .find_map(|line| line.strip_prefix("release:"))
            .unwrap_or("")
            .trim()
            .to_string();
        Ok(Rustc { path, version, release })
    }

    fn sysroot(&self) -> Result<PathBuf, String> {
        Ok(PathBuf::from(query(&self.path, &["--print", "sysroot"])?.trim()))
    }
}

/// What `program args` prints.
fn query(program: &str, args: &[&str]) -> Result<String, String> {
    let shown = format!("{program} {}", args.join(" "));
    let output = Command::new(program)
        .args(args)
        .output()
        .map_err(|e| format!("cannot run {shown}: {e}"))?;
    if !output.status.success() {
        return Err(format!(
            "{shown} failed: {}",
            String::from_utf8_lossy(&output.stderr).trim()
        ));
    }
    Ok(String::from_utf8_lossy(&output.stdout).into_owned())
}

/// The folder holding `vornic_bridge_table.hpp` for the rustc cargo runs.
/// The choice is tools/bridge_gen's, as CMake makes it: the checked-in table
/// of the release, unless the rustc is a prerelease with its own bridge
/// source (rust-src); else a table generated from that source; else a
/// refusal that says why. The common case, a checked-in table, is taken
/// here without building bridge_gen.
fn bridge_table(
    rustc: &Rustc,
    compiler: &CxxCompiler,
    root: &Path,
    out_dir: &Path,
    jobserver: &mut Jobserver,
) -> Result<PathBuf, String> {
    let dir = out_dir.join("bridge_table");
    fs::create_dir_all(&dir).map_err(|e| format!("cannot create {}: {e}", dir.display()))?;
    let out = dir.join("vornic_bridge_table.hpp");
    let tables = root.join("host").join("bridge_tables");
    let numbers: Vec<&str> = rustc.release.split(|c: char| !c.is_ascii_digit()).take(2).collect();
    let checked_in = tables.join(format!("rustc_{}.hpp", numbers.join("_")));
    let prerelease = rustc.release.contains('-');
    let own_source = || -> Result<bool, String> {
        Ok(rustc
            .sysroot()?
            .join("lib/rustlib/src/rust/library/proc_macro/src/bridge/mod.rs")
            .is_file())
    };
    if checked_in.is_file() && !(prerelease && own_source()?) {
        fs::copy(&checked_in, &out).map_err(|e| format!("cannot copy {}: {e}", checked_in.display()))?;
        return Ok(dir);
    }
    let generator = out_dir.join("bridge_gen");
    let unit = Unit {
        name: "bridge_gen".into(),
        folders: vec!["tools/bridge_gen".into()],
    };
    let sources = unit
        .sources(root)
        .map_err(|e| format!("cannot list the sources of tools/bridge_gen: {e}"))?;
    let mut command = compiler.command();
    command
        .args(["-std=c++20", "-O1"])
        .args(&compiler.flags)
        .arg("-I")
        .arg(root);
    command
        .args(sources.iter().map(|source| root.join(source)))
        .arg("-o")
        .arg(&generator);
    let job = Job {
        what: "tools/bridge_gen".into(),
        command,
        log: out_dir.join("bridge_gen.log"),
    };
    run(jobserver, compiler, vec![job])?;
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

/// The library VORNIC_MACROS_LIB names, a relative path taken from the
/// directory cargo was started in.
fn prebuilt_library() -> Result<Option<PathBuf>, String> {
    println!("cargo:rerun-if-env-changed=VORNIC_MACROS_LIB");
    let Some(value) = env::var_os("VORNIC_MACROS_LIB").filter(|v| !v.is_empty()) else {
        return Ok(None);
    };
    let mut library = PathBuf::from(&value);
    if library.is_relative() {
        let start = cargo_process::working_directory().map_err(|e| {
            format!(
                "VORNIC_MACROS_LIB={} is a relative path, and the directory cargo was started in, which it is \
                 taken from, cannot be read ({e}); give an absolute path",
                library.display()
            )
        })?;
        library = start.join(library);
    }
    println!("cargo:rerun-if-changed={}", library.display());
    Ok(Some(library))
}

/// Refuses a prebuilt library whose crate metadata is not of the rustc cargo runs.
fn check_prebuilt(linker: &Path, library: &Path, rustc_version: &str) -> Result<(), String> {
    let shown = format!("VORNIC_MACROS_LIB={}", library.display());
    fs::metadata(library).map_err(|e| {
        format!("{shown}: {e}; point it at a libvornic_macros.so built by CMake, or unset it to build the plug-in")
    })?;
    let output = Command::new(linker)
        .arg(METADATA_VERSION)
        .arg(library)
        .output()
        .map_err(|e| format!("cannot run {}: {e}", linker.display()))?;
    if !output.status.success() {
        return Err(format!(
            "{shown} holds no crate metadata; point it at a libvornic_macros.so built by CMake"
        ));
    }
    let built_for = String::from_utf8_lossy(&output.stdout).trim().to_string();
    if built_for != rustc_version {
        let strip = |v: &str| v.strip_prefix("rustc ").unwrap_or(v).to_string();
        return Err(format!(
            "{shown} was built for rustc {}, cargo runs rustc {}; rebuild it with that rustc \
             (cmake -DVORNIC_RUSTC=...) or unset VORNIC_MACROS_LIB to build the plug-in from source",
            strip(&built_for),
            strip(rustc_version)
        ));
    }
    Ok(())
}
