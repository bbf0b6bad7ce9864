//! What the user's flags for rustc (CARGO_ENCODED_RUSTFLAGS, from RUSTFLAGS or
//! cargo's configuration) and cargo's linker setting say about the link: the
//! linker the user chose, to hand the link to, and how the driver is made to
//! run the plug-in's linker in spite of them. Refused is only what leaves no
//! way to run it: a linker that rustc runs without a C compiler driver, and
//! `-B` folders that hold both linker names the driver can be asked for.

use std::env;
use std::path::Path;

use crate::cargo_process;

pub struct LinkSetup {
    /// The linker clang's `--ld-path=` names. That option wins over `-fuse-ld`
    /// and `-B`, so the plug-in's link sets it again, to the plug-in's linker.
    pub ld_path: Option<String>,
    /// The linker `-fuse-ld=` chooses.
    pub fuse_ld: Option<String>,
    /// What the driver is asked for (`-fuse-ld=NAME`), which makes it run
    /// `ld.NAME` from the plug-in's `-B` folder: `bfd`, or `gold` when a `-B`
    /// folder of the user's, searched first, holds an `ld.bfd`.
    pub driver_choice: &'static str,
}

impl LinkSetup {
    pub fn read() -> Result<LinkSetup, String> {
        let encoded = env::var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
        let flags: Vec<&str> = encoded.split('\x1f').filter(|f| !f.is_empty()).collect();
        let mut link_args = Vec::new();
        let mut linker = None;
        let mut flavor = None;
        let mut i = 0;
        while i < flags.len() {
            let option = match flags[i] {
                "-C" | "--codegen" => {
                    i += 1;
                    flags.get(i).copied().unwrap_or("")
                }
                flag => flag
                    .strip_prefix("-C")
                    .or_else(|| flag.strip_prefix("--codegen="))
                    .unwrap_or(""),
            };
            i += 1;
            match option.split_once('=') {
                Some(("link-arg", value)) => link_args.push(value),
                Some(("link-args", value)) => link_args.extend(value.split_whitespace()),
                Some(("linker", value)) => linker = Some(value),
                Some(("linker-flavor", value)) => flavor = Some(value),
                _ => {}
            }
        }

        if let Some(flavor) = flavor.filter(|f| !f.ends_with("cc") && *f != "gcc") {
            return Err(format!(
                "{} pass `-C linker-flavor={flavor}`: rustc then runs the linker itself, without the C compiler \
                 driver that the plug-in's link goes through; drop it",
                rustflags_source()
            ));
        }
        let linker = match linker {
            Some(linker) => Some((
                linker.to_string(),
                format!("{} pass `-C linker={linker}`", rustflags_source()),
            )),
            None => env::var("RUSTC_LINKER")
                .ok()
                .map(|l| (l.clone(), format!("{} sets the linker to {l}", linker_source()))),
        };
        if let Some((_, setting)) = linker.filter(|(l, _)| runs_without_driver(l)) {
            return Err(format!(
                "{setting}, which rustc runs as the linker itself, without the C compiler driver (cc or clang) that \
                 the plug-in's link goes through; name a driver instead (for lld or mold: `-C link-arg=-fuse-ld=lld`)"
            ));
        }

        let last = |prefix: &str| {
            link_args
                .iter()
                .rev()
                .find_map(|a| a.strip_prefix(prefix))
                .map(str::to_string)
        };
        let mut folders = Vec::new();
        for (i, arg) in link_args.iter().enumerate() {
            match arg.strip_prefix("-B") {
                Some("") => folders.extend(link_args.get(i + 1)),
                Some(folder) => folders.push(folder),
                None => {}
            }
        }
        let shadowed = |choice: &str| {
            folders
                .iter()
                .find(|f| Path::new(f).join(format!("ld.{choice}")).is_file())
        };
        let driver_choice = match (shadowed("bfd"), shadowed("gold")) {
            (None, _) => "bfd",
            (Some(_), None) => "gold",
            (Some(bfd), Some(gold)) => {
                return Err(format!(
                    "{} pass -B{bfd} and -B{gold} to the C compiler driver, whose ld.bfd and ld.gold would run in \
                     place of the plug-in's own linker; drop those -B, or give them folders without ld.bfd or ld.gold",
                    rustflags_source()
                ))
            }
        };
        Ok(LinkSetup {
            ld_path: last("--ld-path="),
            fuse_ld: last("-fuse-ld="),
            driver_choice,
        })
    }
}

/// Whether rustc runs `linker` as a linker rather than as a C compiler
/// driver, as rustc tells them apart by name.
fn runs_without_driver(linker: &str) -> bool {
    let stem = Path::new(linker).file_stem().and_then(|s| s.to_str()).unwrap_or("");
    stem == "ld" || stem.ends_with("-ld") || matches!(stem, "rust-lld" | "lld" | "link" | "lld-link")
}

/// Which setting the flags for rustc came from, as cargo takes the first set.
fn rustflags_source() -> String {
    let target = env::var("TARGET").unwrap_or_default().to_uppercase().replace('-', "_");
    let variables = [
        "CARGO_ENCODED_RUSTFLAGS".into(),
        "RUSTFLAGS".into(),
        format!("CARGO_TARGET_{target}_RUSTFLAGS"),
        "CARGO_BUILD_RUSTFLAGS".into(),
    ];
    for name in variables {
        match cargo_process::sets(&name) {
            None => return "RUSTFLAGS or the rustflags of cargo's configuration".into(),
            Some(true) => return name,
            Some(false) => {}
        }
    }
    "the rustflags of cargo's configuration (build.rustflags or target.<triple>.rustflags, as in .cargo/config.toml)"
        .into()
}

/// Which setting cargo's linker (RUSTC_LINKER) came from.
fn linker_source() -> String {
    let target = env::var("TARGET").unwrap_or_default();
    let name = format!("CARGO_TARGET_{}_LINKER", target.to_uppercase().replace('-', "_"));
    if cargo_process::sets(&name) == Some(true) {
        return name;
    }
    format!("target.{target}.linker in cargo's configuration (.cargo/config.toml)")
}
