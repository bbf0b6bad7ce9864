//! The linker of this crate's link. The build script asks the C compiler
//! driver for `-fuse-ld=bfd -B OUT_DIR/linker`, so the driver runs
//! OUT_DIR/linker/ld.bfd, a link to the build script itself, with the whole
//! linker command line. For the link that carries the marker option it
//!
//! * keeps the object that holds rustc's crate metadata for this crate (the
//!   `.rustc` section, under `rust_metadata_vornic_macros_<id>`),
//! * drops rustc's other objects and every Rust library (std, proc_macro),
//! * adds the C++ objects, the static C++ runtime and a small object that
//!   exports the macro table under `__rustc_proc_macro_decls_<id>__`, with
//!   the id read from rustc's version script, which already exports exactly
//!   those two symbols,
//!
//! and runs the linker that would have run: rustc's own `ld.lld` when rustc
//! asked the driver for it (its folder is on COMPILER_PATH), else `ld.bfd`
//! or `ld` on PATH; never itself. Any other link passes through unchanged.
//!
//! The marker is an option no other linker knows: if something puts another
//! linker in this one's place, the link fails instead of building the stub's
//! own Rust macros, which would return their input unchanged.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::os::unix::process::CommandExt;
use std::path::{Path, PathBuf};
use std::process::Command;

use crate::elf;

pub const PROGRAM_NAME: &str = "ld.bfd";
pub const MARKER: &str = "--vornic-macros-link=";
const INPUTS: &str = "link-inputs";
const TABLE_HEADER_OBJECT: &str = "vornic_table_header.o";

/// ld options whose value is the next argument.
const TAKES_VALUE: &[&str] = &[
    "-o",
    "-m",
    "-z",
    "-L",
    "-l",
    "-T",
    "-e",
    "-h",
    "-u",
    "-y",
    "-R",
    "-plugin",
    "-rpath",
    "-rpath-link",
    "-soname",
    "-dynamic-linker",
    "--version-script",
    "--dynamic-list",
    "-Map",
    "--sysroot",
];

/// Writes what the link adds and puts this program in place as `ld.bfd`;
/// returns the folder to hand the driver with `-B`.
pub fn install(out_dir: &Path, inputs: &str) -> Result<PathBuf, String> {
    let list = out_dir.join(INPUTS);
    fs::write(&list, inputs).map_err(|e| format!("cannot write {}: {e}", list.display()))?;
    let dir = out_dir.join("linker");
    fs::create_dir_all(&dir).map_err(|e| format!("cannot create {}: {e}", dir.display()))?;
    let exe = env::current_exe().map_err(|e| format!("cannot find the build script's own program: {e}"))?;
    let linker = dir.join(PROGRAM_NAME);
    let _ = fs::remove_file(&linker);
    fs::hard_link(&exe, &linker)
        .or_else(|_| fs::copy(&exe, &linker).map(|_| ()))
        .map_err(|e| format!("cannot place the linker at {}: {e}", linker.display()))?;
    Ok(dir)
}

pub fn main() -> i32 {
    match link() {
        Ok(()) => 0,
        Err(message) => {
            eprintln!("vornic_macros: {message}");
            1
        }
    }
}

fn link() -> Result<(), String> {
    let own_dir = env::current_exe()
        .ok()
        .and_then(|p| p.parent().map(Path::to_path_buf))
        .unwrap_or_default();
    let mut args = expand_response_files(env::args_os().skip(1).collect())?;
    let marker = args
        .iter()
        .position(|a| a.to_str().map_or(false, |s| s.starts_with(MARKER)));
    let Some(marker) = marker else {
        return Err(exec(&real_linker(&own_dir)?, &args));
    };
    let out_dir = PathBuf::from(&args.remove(marker).to_string_lossy()[MARKER.len()..]);
    let list = out_dir.join(INPUTS);
    let inputs = fs::read_to_string(&list).map_err(|e| format!("cannot read {}: {e}", list.display()))?;
    let output = value_of(&args, "-o").ok_or("the link has no output (-o)")?;

    if let Some(prebuilt) = inputs.lines().find_map(|l| l.strip_prefix("prebuilt ")) {
        fs::copy(prebuilt, &output).map_err(|e| format!("cannot copy {prebuilt} to {}: {e}", output.display()))?;
        return Ok(());
    }

    let script = value_of(&args, "--version-script")
        .ok_or("rustc's link of the crate has no version script; this rustc links proc macros in a way the plug-in does not know")?;
    let script_text = fs::read_to_string(&script)
        .map_err(|e| format!("cannot read rustc's version script {}: {e}", script.display()))?;
    let id = crate_id(&script_text).ok_or_else(|| {
        format!(
            "rustc's version script {} names no `__rustc_proc_macro_decls_<id>__`",
            script.display()
        )
    })?;
    let rustc_dir = script.parent().unwrap_or(Path::new(".")).to_path_buf();

    let header = rustc_dir.join(TABLE_HEADER_OBJECT);
    let object = elf::table_header_object(&format!("__rustc_proc_macro_decls_{id}__"), "vornic_macro_table", 2);
    fs::write(&header, object).map_err(|e| format!("cannot write {}: {e}", header.display()))?;

    let mut ours: Vec<OsString> = vec![header.into()];
    for line in inputs.lines() {
        if let Some(path) = line.strip_prefix("input ") {
            ours.push(path.into());
        }
    }
    for lib in [
        "--push-state",
        "-Bdynamic",
        "--as-needed",
        "-lm",
        "-lgcc_s",
        "-lc",
        "--pop-state",
    ] {
        ours.push(lib.into());
    }
    for line in inputs.lines() {
        if let Some(option) = line.strip_prefix("option ") {
            ours.push(option.into());
        }
    }

    let mut command_line: Vec<OsString> = Vec::new();
    let mut placed = false;
    let mut i = 0;
    while i < args.len() {
        let arg = &args[i];
        let text = arg.to_string_lossy();
        if TAKES_VALUE.contains(&text.as_ref()) {
            command_line.extend(args[i..(i + 2).min(args.len())].iter().cloned());
            i += 2;
            continue;
        }
        i += 1;
        if text.starts_with('-') || !is_rustc_input(&text, &rustc_dir) {
            command_line.push(arg.clone());
        } else if !placed && holds_metadata(Path::new(arg)) {
            command_line.push(arg.clone());
            command_line.extend(ours.iter().cloned());
            placed = true;
        }
    }
    if !placed {
        return Err(
            "rustc's link of the crate has no object holding its crate metadata (a .rustc section); \
                    this rustc links proc macros in a way the plug-in does not know"
                .into(),
        );
    }
    Err(exec(&real_linker(&own_dir)?, &command_line))
}

/// Runs the linker in this process's place; returns only when it cannot.
fn exec(linker: &Path, args: &[OsString]) -> String {
    let error = Command::new(linker).args(args).exec();
    format!("cannot run the linker {}: {error}", linker.display())
}

/// rustc's own objects and the Rust libraries on the command line.
fn is_rustc_input(arg: &str, rustc_dir: &Path) -> bool {
    let path = Path::new(arg);
    arg.ends_with(".rlib")
        || arg.ends_with(".rcgu.o")
        || arg.ends_with(".rcgu.rmeta")
        || path.parent().map_or(false, |p| p == rustc_dir)
}

fn holds_metadata(path: &Path) -> bool {
    fs::read(path).map_or(false, |bytes| elf::section(&bytes, ".rustc").is_some())
}

fn value_of(args: &[OsString], option: &str) -> Option<PathBuf> {
    let joined = format!("{option}=");
    args.iter().enumerate().find_map(|(i, a)| {
        let text = a.to_string_lossy();
        if text == option {
            args.get(i + 1).map(PathBuf::from)
        } else {
            text.strip_prefix(&joined).map(PathBuf::from)
        }
    })
}

/// The hex id in `__rustc_proc_macro_decls_<id>__`.
fn crate_id(script: &str) -> Option<&str> {
    let prefix = "__rustc_proc_macro_decls_";
    let rest = &script[script.find(prefix)? + prefix.len()..];
    let id = &rest[..rest.find("__")?];
    (!id.is_empty() && id.bytes().all(|b| b.is_ascii_hexdigit())).then_some(id)
}

fn real_linker(own_dir: &Path) -> Result<PathBuf, String> {
    let own = fs::canonicalize(own_dir).ok();
    let other = |dir: &Path| fs::canonicalize(dir).ok() != own;
    if let Some(paths) = env::var_os("COMPILER_PATH") {
        for dir in env::split_paths(&paths) {
            if dir.file_name().map_or(false, |n| n == "gcc-ld") && other(&dir) && dir.join("ld.lld").is_file() {
                return Ok(dir.join("ld.lld"));
            }
        }
    }
    let paths = env::var_os("PATH").unwrap_or_default();
    for name in ["ld.bfd", "ld"] {
        for dir in env::split_paths(&paths) {
            if other(&dir) && dir.join(name).is_file() {
                return Ok(dir.join(name));
            }
        }
    }
    Err("no linker to hand the link to: neither rustc's ld.lld nor ld.bfd or ld on PATH; install binutils".into())
}

/// Arguments with every `@FILE` replaced by the words of FILE, split and
/// unquoted as GNU tools write them.
fn expand_response_files(args: Vec<OsString>) -> Result<Vec<OsString>, String> {
    let mut out = Vec::new();
    for arg in args {
        match arg.to_str().and_then(|s| s.strip_prefix('@')) {
            Some(file) if Path::new(file).is_file() => {
                let text =
                    fs::read_to_string(file).map_err(|e| format!("cannot read the response file {file}: {e}"))?;
                out.extend(split_words(&text).into_iter().map(OsString::from));
            }
            _ => out.push(arg),
        }
    }
    Ok(out)
}

fn split_words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    let mut word = String::new();
    let mut in_word = false;
    let mut quote = None;
    let mut chars = text.chars();
    while let Some(c) = chars.next() {
        match (quote, c) {
            (None, c) if c.is_whitespace() => {
                if in_word {
                    words.push(std::mem::take(&mut word));
                    in_word = false;
                }
            }
            (_, '\\') => {
                word.extend(chars.next());
                in_word = true;
            }
            (None, '\'' | '"') => {
                quote = Some(c);
                in_word = true;
            }
            (Some(q), c) if c == q => quote = None,
            (_, c) => {
                word.push(c);
                in_word = true;
            }
        }
    }
    if in_word {
        words.push(word);
    }
    words
}

/// Refuses, before anything is compiled, link arguments of the user's that
/// would make the driver run another linker in this one's place: a `-B`
/// folder that holds an `ld.bfd` and comes first, or clang's `--ld-path`.
pub fn check_linker_setup() -> Result<(), String> {
    let flags = env::var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
    let flags: Vec<&str> = flags.split('\x1f').filter(|f| !f.is_empty()).collect();
    let mut link_args = Vec::new();
    let mut i = 0;
    while i < flags.len() {
        let (option, used) = match flags[i] {
            "-C" | "--codegen" => (flags.get(i + 1).copied().unwrap_or(""), 2),
            flag => (
                flag.strip_prefix("-C")
                    .or_else(|| flag.strip_prefix("--codegen="))
                    .unwrap_or(""),
                1,
            ),
        };
        i += used;
        match option.split_once('=') {
            Some(("link-arg", value)) => link_args.push(value),
            Some(("link-args", value)) => link_args.extend(value.split_whitespace()),
            _ => {}
        }
    }
    for (i, arg) in link_args.iter().enumerate() {
        if let Some(path) = arg.strip_prefix("--ld-path=") {
            return Err(format!(
                "RUSTFLAGS pass {arg} to the C compiler driver, which would then run {path} in place of the \
                 plug-in's own linker; drop it (a linker such as mold goes in as `-C link-arg=-fuse-ld=mold`)."
            ));
        }
        let dir = match arg.strip_prefix("-B") {
            Some("") => link_args.get(i + 1).copied().unwrap_or(""),
            Some(dir) => dir,
            None => continue,
        };
        if !dir.is_empty() && Path::new(dir).join(PROGRAM_NAME).is_file() {
            return Err(format!(
                "RUSTFLAGS pass -B{dir} to the C compiler driver, and {dir}/{PROGRAM_NAME} would run in place of \
                 the plug-in's own linker; drop that -B, or give it a folder without an {PROGRAM_NAME}."
            ));
        }
    }
    Ok(())
}
