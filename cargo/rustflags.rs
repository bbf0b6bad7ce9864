//! What the user's flags for rustc (CARGO_ENCODED_RUSTFLAGS, from RUSTFLAGS or
//! cargo's configuration) say about the link: the linker the user chose, to
//! hand the link to, and how the driver is made to run the package's linker in
//! spite of them. Refused is only what leaves no way to run it: `-B` folders
//! that hold both linker names the driver can be asked for. (A linker that
//! rustc runs without a driver fails the build script's own link first.)

use std::env;
use std::path::Path;

use crate::{cargo_process, fail};

pub struct LinkSetup {
    /// The linker clang's `--ld-path=` names. That option wins over `-fuse-ld`
    /// and `-B`, so the crate's link gives it again, naming the package's linker.
    pub ld_path: Option<String>,
    /// The linker `-fuse-ld=` chooses.
    pub fuse_ld: Option<String>,
    /// What the driver is asked for (`-fuse-ld=NAME`), which makes it run
    /// `ld.NAME` from the package's `-B` folder: `bfd`, or `gold` when a `-B`
    /// folder of the user's, searched first, holds an `ld.bfd`.
    pub driver_choice: &'static str,
}

/// What the link arguments among the flags say.
#[derive(Default)]
struct LinkArgs {
    ld_path: Option<String>,
    fuse_ld: Option<String>,
    /// The first `-B` folders that hold an `ld.bfd` and an `ld.gold`.
    bfd_folder: Option<String>,
    gold_folder: Option<String>,
    /// After a `-B` on its own: the folder comes next.
    folder_next: bool,
}

impl LinkArgs {
    fn add(&mut self, arg: &str) {
        let folder = if self.folder_next {
            Some(arg)
        } else {
            arg.strip_prefix("-B").filter(|f| !f.is_empty())
        };
        self.folder_next = arg == "-B";
        if let Some(folder) = folder {
            let path = Path::new(folder);
            if self.bfd_folder.is_none() && path.join("ld.bfd").is_file() {
                self.bfd_folder = Some(folder.to_string());
            }
            if self.gold_folder.is_none() && path.join("ld.gold").is_file() {
                self.gold_folder = Some(folder.to_string());
            }
        } else if let Some(path) = arg.strip_prefix("--ld-path=") {
            self.ld_path = Some(path.to_string());
        } else if let Some(name) = arg.strip_prefix("-fuse-ld=") {
            self.fuse_ld = Some(name.to_string());
        }
    }
}

impl LinkSetup {
    pub fn read() -> LinkSetup {
        let encoded = env::var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
        let mut args = LinkArgs::default();
        // After a `-C` or `--codegen` on its own: the option comes next.
        let mut option_next = false;
        for flag in encoded.split('\x1f') {
            let option = if option_next {
                flag
            } else if let Some(option) = flag.strip_prefix("--codegen=") {
                option
            } else if let Some(option) = flag.strip_prefix("-C") {
                option
            } else {
                option_next = flag == "--codegen";
                continue;
            };
            option_next = option.is_empty();
            let Some((key, value)) = option.split_once('=') else {
                continue;
            };
            match key {
                "link-arg" => args.add(value),
                "link-args" => {
                    for arg in value.split_whitespace() {
                        args.add(arg);
                    }
                }
                _ => {}
            }
        }

        let driver_choice = match (args.bfd_folder, args.gold_folder) {
            (None, _) => "bfd",
            (Some(_), None) => "gold",
            (Some(bfd), Some(gold)) => {
                let folders = if bfd == gold {
                    format!("-B{bfd}")
                } else {
                    format!("-B{bfd} and -B{gold}")
                };
                fail(format!(
                    "{} pass {folders} to the C compiler driver, where an ld.bfd and an ld.gold would run in place of \
                     the plug-in's own linker; drop that -B, or give it a folder without them",
                    rustflags_source()
                ))
            }
        };
        LinkSetup {
            ld_path: args.ld_path,
            fuse_ld: args.fuse_ld,
            driver_choice,
        }
    }
}

/// The name cargo gives a variable for the target, such as
/// `CARGO_TARGET_X86_64_UNKNOWN_LINUX_GNU_RUSTFLAGS`.
fn target_variable(what: &str) -> String {
    let mut name = String::from("CARGO_TARGET_");
    for c in env::var("TARGET").unwrap_or_default().chars() {
        name.push(if c == '-' { '_' } else { c.to_ascii_uppercase() });
    }
    name.push('_');
    name.push_str(what);
    name
}

/// Which setting the flags for rustc came from: the first that cargo finds set.
fn rustflags_source() -> String {
    let names = [
        "CARGO_ENCODED_RUSTFLAGS".into(),
        "RUSTFLAGS".into(),
        target_variable("RUSTFLAGS"),
        "CARGO_BUILD_RUSTFLAGS".into(),
    ];
    for name in names {
        match cargo_process::sets(&name) {
            None => return "RUSTFLAGS or the rustflags of cargo's configuration".into(),
            Some(true) => return name,
            Some(false) => {}
        }
    }
    "the rustflags of cargo's configuration (build.rustflags or target.<triple>.rustflags, as in \
     .cargo/config.toml)"
        .into()
}
