//! Build script of the vornic_macros package.
//!
//! The artifact cargo builds for this proc-macro crate is the C++ plug-in:
//! rustc compiles the stub crate (src/lib/stub.rs), which writes the crate
//! metadata, and then links through the C compiler driver. This script
//! compiles, side by side and within cargo's jobs, the plug-in's units (as
//! plugin.build says: its split when cargo has a job free for each of them
//! at the start, see choose_units) and the package's linker (cargo/linker),
//! a small C++ program that needs only the C library. Link arguments then make the driver
//! run that program as its linker for this crate's link (`-fuse-ld=bfd -B
//! OUT_DIR/linker`); it links the plug-in around rustc's own metadata object
//! for the crate as the link plan beside it says (cargo/link_plan.rs) and
//! hands the link to the linker that would have run.
//!
//! The requests are compiled against the bridge table of that rustc's release,
//! chosen as CMake chooses it (see bridge_table below).
//!
//! `VORNIC_MACROS_LIB=/path/to/libvornic_macros.so` takes a library built by
//! CMake instead, once its metadata shows it was built by the same rustc; the
//! package's linker reads its metadata and refuses it.
//!
//! Every clean build compiles this script before anything else, so it is
//! written to cost rustc little: the script lives for moments and ends in
//! exit, so the text it reads and makes is never freed (`&'static str`, see
//! cargo/strings.rs) and no command is dropped (`command`), which leaves no
//! drops to compile; loops over bytes stand for closures, iterator chains and
//! std's string patterns, whose generic code would be compiled here.

mod compiler;
mod jobs;
mod link_plan;
mod plan;
mod rustflags;
mod strings;

use std::env;
use std::ffi::OsStr;
use std::fs;
use std::mem::ManuallyDrop;
use std::os::unix::ffi::OsStrExt;
use std::path::Path;
use std::process::Command;

use compiler::CxxCompiler;
use jobs::{Job, Jobserver};
use link_plan::LinkPlan;
use plan::{Plan, Unit};
use rustflags::LinkSetup;
use strings::{cat, decimal, leak, lines, said, split, text, trim};

/// The option that marks this crate's link; only the package's linker knows
/// it (cargo/linker/main.cpp).
const MARKER: &str = "--vornic-macros-link";
/// How the package's linker is asked to check a prebuilt library.
const CHECK_PREBUILT: &str = "--vornic-check-prebuilt";
/// How the package's linker is compiled: fast, without exceptions, and linked
/// so that it needs only the C library and runs wherever the link runs.
const LINKER_COMPILE: &[&str] = &["-std=c++20", "-O0", "-fno-exceptions", "-fno-rtti"];
const LINKER_LINK: &[&str] = &["-static-libstdc++", "-static-libgcc"];
/// What the plug-in is built from.
const INPUTS: &[&str] = &[
    "plugin.build",
    "cargo",
    "base",
    "host",
    "syntax",
    "src/lib",
    "tools/bridge_gen",
];

fn main() {
    // First, before this process opens another file: the jobserver's
    // descriptors are the only ones it inherits.
    let mut jobserver = Jobserver::from_cargo();
    let root = cargo_var("CARGO_MANIFEST_DIR");
    let out_dir = cargo_var("OUT_DIR");
    for input in INPUTS {
        out(&["cargo:rerun-if-changed=", root, "/", input]);
    }
    let os = cargo_var("CARGO_CFG_TARGET_OS");
    if os != "linux" {
        fail(cat(&[
            "the cargo package builds the plug-in for Linux only; this build is for ",
            os,
        ]));
    }
    let setup = LinkSetup::read();
    let rustc = Rustc::describe();
    let compiler = CxxCompiler::find();
    let plan: &Plan = match Plan::read(cat(&[root, "/plugin.build"])) {
        Ok(plan) => Box::leak(Box::new(plan)),
        Err(message) => fail(message),
    };

    let linker_dir = cat(&[out_dir, "/linker"]);
    create_dir(linker_dir);
    let linker = cat(&[linker_dir, "/ld.", setup.driver_choice]);
    let mut link_plan = LinkPlan::default();
    let mut jobs = vec![linker_job(&compiler, plan, root, out_dir, linker)];
    let prebuilt = prebuilt_library();
    if prebuilt.is_empty() {
        let table = bridge_table(&rustc, &compiler, root, out_dir, &mut jobserver);
        let debug = var("DEBUG") == "true";
        for unit in choose_units(plan, &mut jobserver, out_dir) {
            let stem = cat(&[out_dir, "/", unit.name]);
            jobs.push(unit_job(unit, &compiler, plan, debug, root, table, stem));
            link_plan.add("input", cat(&[stem, ".o"]).as_bytes());
        }
        link_plan.add("input", compiler.static_runtime().as_bytes());
        for option in plan.link {
            link_plan.add("option", option.as_bytes());
        }
        run(&mut jobserver, &compiler, jobs);
    } else {
        run(&mut jobserver, &compiler, jobs);
        // The linker reads the library's metadata, and refuses it saying why.
        query(
            command(linker)
                .arg(CHECK_PREBUILT)
                .arg(OsStr::from_bytes(prebuilt))
                .arg(rustc.version),
        );
        link_plan.add("prebuilt", prebuilt);
    }
    if let Some(linker) = setup.ld_path {
        link_plan.add("ld-path", linker.as_bytes());
    }
    if let Some(linker) = setup.fuse_ld {
        link_plan.add("fuse-ld", linker.as_bytes());
    }
    link_plan.write(cat(&[linker_dir, "/link-plan"]));

    out(&["cargo:rustc-link-arg=-fuse-ld=", setup.driver_choice]);
    out(&["cargo:rustc-link-arg=-B", linker_dir]);
    if setup.ld_path.is_some() {
        out(&["cargo:rustc-link-arg=--ld-path=", linker]);
    }
    out(&["cargo:rustc-link-arg=-Wl,", MARKER]);
}

/// Tells cargo the line that `parts` make.
pub fn out(parts: &[&str]) {
    println!("{}", cat(parts));
}

/// Stops the build with `message`.
fn fail(message: &str) -> ! {
    eprintln!("error: vornic_macros: {message}");
    std::process::exit(1)
}

/// The program `command` runs, quoted as a message names it.
fn program(command: &Command) -> &'static str {
    leak(format!("{:?}", command.get_program()))
}

/// The id of the cargo process that runs this script.
fn parent() -> &'static str {
    decimal(u64::from(std::os::unix::process::parent_id()))
}

/// A command to run, never dropped: dropping one compiles all of the
/// teardown of std's `Command` into the script.
fn command(program: &str) -> ManuallyDrop<Command> {
    ManuallyDrop::new(Command::new(program))
}

/// The value of the variable `name`; empty when it is not set.
fn var(name: &str) -> &'static str {
    match env::var(name) {
        Ok(value) => leak(value),
        Err(_) => "",
    }
}

fn cargo_var(name: &str) -> &'static str {
    match env::var(name) {
        Ok(value) => leak(value),
        Err(_) => fail(cat(&["cargo did not set ", name])),
    }
}

fn is_file(path: &str) -> bool {
    Path::new(path).is_file()
}

fn create_dir(dir: &str) {
    if let Err(e) = fs::create_dir_all(dir) {
        fail(cat(&["cannot create ", dir, ": ", said(&e)]));
    }
}

fn write_file(path: &str, bytes: &[u8]) {
    if let Err(e) = fs::write(path, bytes) {
        fail(cat(&["cannot write ", path, ": ", said(&e)]));
    }
}

/// Runs the compiles within cargo's jobs; what a compiler said of a compile
/// that succeeded is passed on as cargo's warnings.
fn run(jobserver: &mut Jobserver, compiler: &CxxCompiler, mut jobs: Vec<Job>) {
    if let Err((failed, said)) = jobserver.run(&mut jobs) {
        fail(compiler.failed(jobs[failed].what, said));
    }
    for job in &jobs {
        for line in lines(jobs::read_log(job.log)) {
            out(&["cargo:warning=", line]);
        }
    }
}

/// The units to compile: the split when cargo has a job free now for every
/// compile beyond the one this script runs in (each split unit, and the
/// package's linker, which runs beside them), so that they all run at once;
/// else the one unit, which costs less compiler work and is no slower
/// without the jobs. The jobs taken stay held for the compiles. What was
/// chosen goes to OUT_DIR/units.
fn choose_units<'a>(plan: &'a Plan, jobserver: &mut Jobserver, out_dir: &str) -> &'a [Unit] {
    let mut units = &plan.units[..];
    let mut said = "no split\n";
    let wanted = plan.splits.len();
    if wanted > 0 {
        let mut taken = 0;
        while taken < wanted && jobserver.try_acquire() {
            taken += 1;
        }
        let counts = cat(&[
            decimal(taken as u64),
            " of the ",
            decimal(wanted as u64),
            " jobs it needs\n",
        ]);
        if taken == wanted {
            units = &plan.splits[..];
            said = cat(&["split: ", counts]);
        } else {
            jobserver.release_all();
            said = cat(&["units: ", counts]);
        }
    }
    let mut text = String::from(said);
    for unit in units {
        text.push_str("unit ");
        text.push_str(unit.name);
        text.push('\n');
    }
    write_file(cat(&[out_dir, "/units"]), text.as_bytes());
    units
}

/// Writes the file `path` that includes every source of `unit`.
fn write_unity_source(path: &str, what: &str, unit: &Unit, root: &str) {
    let sources = match unit.sources(root) {
        Ok(sources) => sources,
        Err(e) => fail(cat(&["cannot list the sources of ", unit.name, ": ", said(&e)])),
    };
    let mut text = String::from("// Generated from ");
    text.push_str(what);
    text.push_str(".\n");
    for source in sources {
        text.push_str("#include \"");
        text.push_str(source);
        text.push_str("\"\n");
    }
    write_file(path, text.as_bytes());
}

fn args(command: &mut Command, words: &[&str]) {
    for word in words {
        command.arg(word);
    }
}

/// The options of plugin.build's setting for every compiler, then its g++
/// ones when the compiler that runs is g++.
fn args_for(command: &mut Command, compiler: &CxxCompiler, all: &[&str], gcc: &[&str]) {
    args(command, all);
    if compiler.is_gcc {
        args(command, gcc);
    }
}

/// The plug-in's warnings, for the compiler that runs.
fn warnings(command: &mut Command, plan: &Plan, compiler: &CxxCompiler) {
    args_for(command, compiler, plan.warnings, plan.warnings_gcc);
}

fn linker_job(compiler: &CxxCompiler, plan: &Plan, root: &str, out_dir: &str, linker: &str) -> Job {
    let unit = Unit {
        name: "cargo/linker",
        folders: &["cargo/linker"],
        skip: &[],
        line: 0,
    };
    let source = cat(&[out_dir, "/vornic_linker.cpp"]);
    write_unity_source(source, "cargo/linker", &unit, root);
    let mut command = compiler.command();
    args(&mut command, LINKER_COMPILE);
    warnings(&mut command, plan, compiler);
    args(&mut command, compiler.flags);
    command.arg("-I").arg(root).arg(source).arg("-o").arg(linker);
    args(&mut command, LINKER_LINK);
    Job::new("the package's linker", command, cat(&[out_dir, "/vornic_linker.log"]))
}

/// The compile of `unit` to `stem`.o.
fn unit_job(unit: &Unit, compiler: &CxxCompiler, plan: &Plan, debug: bool, root: &str, table: &str, stem: &str) -> Job {
    let source = cat(&[stem, ".cpp"]);
    write_unity_source(source, cat(&["plugin.build: unit ", unit.name]), unit, root);
    let mut command = compiler.compile_command();
    args_for(&mut command, compiler, plan.compile, plan.compile_gcc);
    warnings(&mut command, plan, compiler);
    if debug {
        args(&mut command, plan.debug);
    }
    args(&mut command, compiler.flags);
    command.arg("-I").arg(table).arg("-I").arg(root);
    command.arg("-c").arg(source).arg("-o").arg(cat(&[stem, ".o"]));
    Job::new("the plug-in", command, cat(&[stem, ".log"]))
}

/// The rustc cargo runs.
struct Rustc {
    path: &'static str,
    /// `rustc -V`, such as `rustc 1.95.0 (59807616e 2026-04-14)`.
    version: &'static str,
    /// Such as `1.95.0` or `1.97.0-nightly`.
    release: &'static str,
}

impl Rustc {
    fn describe() -> Rustc {
        let mut path = var("RUSTC");
        if path.is_empty() {
            path = "rustc";
        }
        let mut version = "";
        let mut release = "";
        if let Some((first, rest)) = lines(query(command(path).arg("-vV"))).split_first() {
            version = trim(first);
            for line in rest {
                if let Some(value) = line.strip_prefix("release:") {
                    release = trim(value);
                }
            }
        }
        Rustc { path, version, release }
    }
}

/// What `command` prints; stops the build when it fails, with what it said.
fn query(command: &mut Command) -> &'static str {
    let output = match command.output() {
        Ok(output) => output,
        Err(e) => fail(cat(&["cannot run ", program(command), ": ", said(&e)])),
    };
    if !output.status.success() {
        let said = trim(text(&output.stderr));
        match said.strip_prefix("vornic_macros: ") {
            // A tool of this package, which says what is wrong itself.
            Some(reason) => fail(reason),
            None => fail(cat(&[program(command), " failed: ", said])),
        }
    }
    text(&output.stdout)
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
    root: &str,
    out_dir: &str,
    jobserver: &mut Jobserver,
) -> &'static str {
    let dir = cat(&[out_dir, "/bridge_table"]);
    create_dir(dir);
    let out = cat(&[dir, "/vornic_bridge_table.hpp"]);
    let tables = cat(&[root, "/host/bridge_tables"]);
    // rustc_1_95.hpp for 1.95.0 and 1.95.0-nightly.
    let mut checked_in = String::from(tables);
    checked_in.push_str("/rustc_");
    let mut dots = 0;
    for part in split(rustc.release, b".-", false) {
        dots += 1;
        if dots > 2 {
            break;
        }
        if dots == 2 {
            checked_in.push('_');
        }
        checked_in.push_str(part);
    }
    checked_in.push_str(".hpp");
    let mut take_checked_in = is_file(&checked_in);
    if take_checked_in && rustc.release.as_bytes().contains(&b'-') {
        let sysroot = trim(query(command(rustc.path).arg("--print").arg("sysroot")));
        take_checked_in = !is_file(cat(&[
            sysroot,
            "/lib/rustlib/src/rust/library/proc_macro/src/bridge/mod.rs",
        ]));
    }
    if take_checked_in {
        if let Err(e) = fs::copy(&checked_in, out) {
            fail(cat(&["cannot copy ", &checked_in, ": ", said(&e)]));
        }
        return dir;
    }
    let generator = cat(&[out_dir, "/bridge_gen"]);
    let unit = Unit {
        name: "tools/bridge_gen",
        folders: &["tools/bridge_gen"],
        skip: &[],
        line: 0,
    };
    let sources = match unit.sources(root) {
        Ok(sources) => sources,
        Err(e) => fail(cat(&["cannot list the sources of ", unit.name, ": ", said(&e)])),
    };
    let mut compile = compiler.command();
    compile.arg("-std=c++20").arg("-O1");
    args(&mut compile, compiler.flags);
    compile.arg("-I").arg(root);
    for source in sources {
        compile.arg(cat(&[root, "/", source]));
    }
    compile.arg("-o").arg(generator);
    let job = Job::new("tools/bridge_gen", compile, cat(&[out_dir, "/bridge_gen.log"]));
    run(jobserver, compiler, vec![job]);
    let mut select = command(generator);
    select.arg("select").arg("--rustc").arg(rustc.path);
    select.arg("--tables").arg(tables).arg("--out").arg(out);
    query(&mut select);
    dir
}

/// The library VORNIC_MACROS_LIB names, a relative path taken from the
/// directory cargo was started in; empty when it names none.
fn prebuilt_library() -> &'static [u8] {
    out(&["cargo:rerun-if-env-changed=VORNIC_MACROS_LIB"]);
    let Some(library) = env::var_os("VORNIC_MACROS_LIB") else {
        return &[];
    };
    let mut library = library.into_encoded_bytes();
    if !library.is_empty() && library[0] != b'/' {
        match fs::read_link(cat(&["/proc/", parent(), "/cwd"])) {
            Ok(start) => {
                let mut path = start.into_os_string().into_encoded_bytes();
                if path.last() != Some(&b'/') {
                    path.push(b'/');
                }
                path.extend_from_slice(&library);
                library = path;
            }
            Err(e) => fail(cat(&[
                "VORNIC_MACROS_LIB=",
                text(&library),
                " is a relative path, and the directory cargo was started in, which it is taken from, cannot be \
                 read (",
                said(&e),
                "); give an absolute path",
            ])),
        }
    }
    if !library.is_empty() {
        out(&["cargo:rerun-if-changed=", text(&library)]);
    }
    library.leak()
}
