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
    // First, before this process opens another file: the jobserver's
    // descriptors are the only ones it inherits.
    let mut jobserver = Jobserver::from_cargo();
    let root = PathBuf::from(cargo_var("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(cargo_var("OUT_DIR"));
    for path in [
        "plugin.build",
        "cargo",
        "base",
        "host",
        "syntax",
        "src/lib",
        "tools/bridge_gen",
    ] {
        println!("cargo:rerun-if-changed={}", root.join(path).display());
    }
    let os = cargo_var("CARGO_CFG_TARGET_OS");
    if os != "linux" {
        fail(format!(
            "the cargo package builds the plug-in for Linux only; this build is for {os}"
        ));
    }
    let setup = LinkSetup::read();
    let rustc = Rustc::describe();
    let compiler = CxxCompiler::find();
    let plan = Plan::read(&root.join("plugin.build")).unwrap_or_else(|message| fail(message));

    let linker_dir = out_dir.join("linker");
    create_dir(&linker_dir);
    let linker = linker_dir.join(format!("ld.{}", setup.driver_choice));
    let mut jobs = vec![linker_job(&compiler, &plan, &root, &out_dir, &linker)];
    let mut link_plan = LinkPlan {
        ld_path: setup.ld_path.clone(),
        fuse_ld: setup.fuse_ld,
        ..LinkPlan::default()
    };
    if let Some(library) = prebuilt_library() {
        run(&mut jobserver, &compiler, jobs);
        check_prebuilt(&linker, &library, &rustc.version);
        link_plan.prebuilt = Some(library);
    } else {
        let table = bridge_table(&rustc, &compiler, &root, &out_dir, &mut jobserver);
        let debug = env::var("DEBUG").is_ok_and(|v| v == "true");
        for unit in &plan.units {
            let object = out_dir.join(format!("{}.o", unit.name));
            jobs.push(unit_job(unit, &compiler, &plan, debug, &root, &table, &object));
            link_plan.inputs.push(object);
        }
        link_plan.inputs.push(compiler.static_runtime());
        link_plan.options = plan.link;
        run(&mut jobserver, &compiler, jobs);
    }
    link_plan.write(&linker_dir.join("link-plan"));

    println!("cargo:rustc-link-arg=-fuse-ld={}", setup.driver_choice);
    println!("cargo:rustc-link-arg=-B{}", linker_dir.display());
    if setup.ld_path.is_some() {
        println!("cargo:rustc-link-arg=--ld-path={}", linker.display());
    }
    println!("cargo:rustc-link-arg=-Wl,{MARKER}");
}

/// Stops the build with `message`.
fn fail(message: String) -> ! {
    eprintln!("error: vornic_macros: {message}");
    std::process::exit(1)
}

fn cargo_var(name: &str) -> String {
    match env::var(name) {
        Ok(value) => value,
        Err(_) => fail(format!("cargo did not set {name}")),
    }
}

fn create_dir(dir: &Path) {
    if let Err(e) = fs::create_dir_all(dir) {
        fail(format!("cannot create {}: {e}", dir.display()));
    }
}

fn write_file(path: &Path, text: &str) {
    if let Err(e) = fs::write(path, text) {
        fail(format!("cannot write {}: {e}", path.display()));
    }
}

/// Runs the compiles within cargo's jobs; what a compiler said of a compile
/// that succeeded is passed on as cargo's warnings.
fn run(jobserver: &mut Jobserver, compiler: &CxxCompiler, jobs: Vec<Job>) {
    let mut logs = Vec::new();
    for job in &jobs {
        logs.push(job.log.clone());
    }
    if let Err((what, said)) = jobserver.run(jobs) {
        fail(compiler.failed(&what, &said));
    }
    for log in logs {
        for line in jobs::read_log(&log).lines() {
            println!("cargo:warning={line}");
        }
    }
}

/// The sources of `unit`, relative to `root`.
fn sources(unit: &Unit, root: &Path) -> Vec<String> {
    match unit.sources(root) {
        Ok(sources) => sources,
        Err(e) => fail(format!("cannot list the sources of {}: {e}", unit.name)),
    }
}

fn linker_job(compiler: &CxxCompiler, plan: &Plan, root: &Path, out_dir: &Path, linker: &Path) -> Job {
    let unit = Unit {
        name: "cargo/linker".into(),
        folders: vec!["cargo/linker".into()],
    };
    let source = out_dir.join("vornic_linker.cpp");
    write_file(&source, &plan::unity_source("cargo/linker", &sources(&unit, root)));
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
    Job {
        what: "the package's linker".into(),
        command,
        log: out_dir.join("vornic_linker.log"),
    }
}

fn unit_job(
    unit: &Unit,
    compiler: &CxxCompiler,
    plan: &Plan,
    debug: bool,
    root: &Path,
    table: &Path,
    object: &Path,
) -> Job {
    let source = object.with_extension("cpp");
    let what = format!("plugin.build: unit {}", unit.name);
    write_file(&source, &plan::unity_source(&what, &sources(unit, root)));
    let mut command = compiler.compile_command();
    command.args(&plan.compile).args(&plan.warnings);
    if compiler.is_gcc {
        command.args(&plan.warnings_gcc);
    }
    if debug {
        command.args(&plan.debug);
    }
    command.args(&compiler.flags).arg("-I").arg(table).arg("-I").arg(root);
    command.arg("-c").arg(&source).arg("-o").arg(object);
    Job {
        what: "the plug-in".into(),
        command,
        log: object.with_extension("log"),
    }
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
    fn describe() -> Rustc {
        let path = env::var("RUSTC").unwrap_or_else(|_| "rustc".into());
        let text = query(Command::new(&path).arg("-vV"));
        let mut lines = text.lines();
        let version = lines.next().unwrap_or("").trim().to_string();
        let mut release = String::new();
        for line in lines {
            if let Some(value) = line.strip_prefix("release:") {
                release = value.trim().to_string();
            }
        }
        Rustc { path, version, release }
    }
}

/// What `command` prints; stops the build when it fails, with what it said.
fn query(command: &mut Command) -> String {
    let output = match command.output() {
        Ok(output) => output,
        Err(e) => fail(format!("cannot run {:?}: {e}", command.get_program())),
    };
    if !output.status.success() {
        let said = String::from_utf8_lossy(&output.stderr);
        match said.trim().strip_prefix("vornic_macros: ") {
            // A tool of this package, which says what is wrong itself.
            Some(reason) => fail(reason.to_string()),
            None => fail(format!("{:?} failed: {}", command.get_program(), said.trim())),
        }
    }
    String::from_utf8_lossy(&output.stdout).into_owned()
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
) -> PathBuf {
    let dir = out_dir.join("bridge_table");
    create_dir(&dir);
    let out = dir.join("vornic_bridge_table.hpp");
    let tables = root.join("host").join("bridge_tables");
    // rustc_1_95.hpp for 1.95.0 and 1.95.0-nightly.
    let mut name = String::from("rustc_");
    for (i, number) in rustc.release.split(['.', '-']).enumerate() {
        if i < 2 {
            name.push_str(number);
            name.push(if i == 0 { '_' } else { '.' });
        }
    }
    name.push_str("hpp");
    let checked_in = tables.join(name);
    let mut take_checked_in = checked_in.is_file();
    if take_checked_in && rustc.release.split_once('-').is_some() {
        let sysroot = PathBuf::from(query(Command::new(&rustc.path).arg("--print").arg("sysroot")).trim());
        take_checked_in = !sysroot
            .join("lib/rustlib/src/rust/library/proc_macro/src/bridge/mod.rs")
            .is_file();
    }
    if take_checked_in {
        if let Err(e) = fs::copy(&checked_in, &out) {
            fail(format!("cannot copy {}: {e}", checked_in.display()));
        }
        return dir;
    }
    let generator = out_dir.join("bridge_gen");
    let unit = Unit {
        name: "tools/bridge_gen".into(),
        folders: vec!["tools/bridge_gen".into()],
    };
    let mut command = compiler.command();
    command
        .args(["-std=c++20", "-O1"])
        .args(&compiler.flags)
        .arg("-I")
        .arg(root);
    for source in sources(&unit, root) {
        command.arg(root.join(source));
    }
    command.arg("-o").arg(&generator);
    let job = Job {
        what: "tools/bridge_gen".into(),
        command,
        log: out_dir.join("bridge_gen.log"),
    };
    run(jobserver, compiler, vec![job]);
    let mut select = Command::new(&generator);
    select
        .arg("select")
        .arg("--rustc")
        .arg(&rustc.path)
        .arg("--tables")
        .arg(&tables)
        .arg("--out")
        .arg(&out);
    query(&mut select);
    dir
}

/// The library VORNIC_MACROS_LIB names, a relative path taken from the
/// directory cargo was started in.
fn prebuilt_library() -> Option<PathBuf> {
    println!("cargo:rerun-if-env-changed=VORNIC_MACROS_LIB");
    let library = PathBuf::from(env::var_os("VORNIC_MACROS_LIB")?);
    let library = match cargo_process::working_directory() {
        _ if library.as_os_str().is_empty() => return None,
        _ if library.is_absolute() => library,
        Ok(start) => start.join(library),
        Err(e) => fail(format!(
            "VORNIC_MACROS_LIB={} is a relative path, and the directory cargo was started in, which it is taken \
             from, cannot be read ({e}); give an absolute path",
            library.display()
        )),
    };
    println!("cargo:rerun-if-changed={}", library.display());
    Some(library)
}

/// Refuses a prebuilt library whose crate metadata is not of the rustc cargo runs.
fn check_prebuilt(linker: &Path, library: &Path, rustc_version: &str) {
    let shown = format!("VORNIC_MACROS_LIB={}", library.display());
    if let Err(e) = fs::metadata(library) {
        fail(format!(
            "{shown}: {e}; point it at a libvornic_macros.so built by CMake, or unset it to build the plug-in"
        ));
    }
    let output = Command::new(linker).arg(METADATA_VERSION).arg(library).output();
    let Some(output) = output.ok().filter(|output| output.status.success()) else {
        fail(format!(
            "{shown} holds no crate metadata; point it at a libvornic_macros.so built by CMake"
        ));
    };
    let built_for = String::from_utf8_lossy(&output.stdout);
    let built_for = built_for.trim();
    if built_for != rustc_version {
        fail(format!(
            "{shown} was built for rustc {}, cargo runs rustc {}; rebuild it with that rustc \
             (cmake -DVORNIC_RUSTC=...) or unset VORNIC_MACROS_LIB to build the plug-in from source",
            built_for.strip_prefix("rustc ").unwrap_or(built_for),
            rustc_version.strip_prefix("rustc ").unwrap_or(rustc_version)
        ));
    }
}
