//! What the user's flags for rustc (CARGO_ENCODED_RUSTFLAGS, from RUSTFLAGS or
//! cargo's configuration) say about the link: the linker the user chose, to
//! hand the link to, and how the driver is made to run the package's linker in
//! spite of them. Refused is only what leaves no way to run it: `-B` folders
//! that hold both linker names the driver can be asked for. (A linker that
//! rustc runs without a driver fails the build script's own link first.)

use std::fs;

use crate::compiler::underscored;
use crate::strings::{cat, split, text, words};
use crate::{fail, is_file, parent, var};

#[derive(Default)]
pub struct LinkSetup {
    /// The linker clang's `--ld-path=` names. That option wins over `-fuse-ld`
    /// and `-B`, so the crate's link gives it again, naming the package's linker.
    pub ld_path: Option<&'static str>,
    /// The linker `-fuse-ld=` chooses.
    pub fuse_ld: Option<&'static str>,
    /// What the driver is asked for (`-fuse-ld=NAME`), which makes it run
    /// `ld.NAME` from the package's `-B` folder: `bfd`, or `gold` when a `-B`
    /// folder of the user's, searched first, holds an `ld.bfd`.
    pub driver_choice: &'static str,
}

/// What the link arguments among the flags say, on top of the setup.
#[derive(Default)]
struct LinkArgs {
    setup: LinkSetup,
    /// The first `-B` folders that hold an `ld.bfd` and an `ld.gold`.
    bfd_folder: Option<&'static str>,
    gold_folder: Option<&'static str>,
    /// After a `-B` on its own: the folder comes next.
    folder_next: bool,
}

impl LinkArgs {
    fn add(&mut self, arg: &'static str) {
        let folder = match arg.strip_prefix("-B") {
            _ if self.folder_next => Some(arg),
            Some(folder) if !folder.is_empty() => Some(folder),
            _ => None,
        };
        self.folder_next = arg == "-B";
        if let Some(folder) = folder {
            if self.bfd_folder.is_none() && is_file(cat(&[folder, "/ld.bfd"])) {
                self.bfd_folder = Some(folder);
            }
            if self.gold_folder.is_none() && is_file(cat(&[folder, "/ld.gold"])) {
                self.gold_folder = Some(folder);
            }
        } else if let Some(path) = arg.strip_prefix("--ld-path=") {
            self.setup.ld_path = Some(path);
        } else if let Some(name) = arg.strip_prefix("-fuse-ld=") {
            self.setup.fuse_ld = Some(name);
        }
    }
}

impl LinkSetup {
    pub fn read() -> LinkSetup {
        let encoded = var("CARGO_ENCODED_RUSTFLAGS");
        let mut args = LinkArgs::default();
        // After a `-C` or `--codegen` on its own: the option comes next.
        let mut option_next = false;
        for flag in split(encoded, b"\x1f", false) {
            let option = if option_next {
                flag
            } else if let Some(option) = flag.strip_prefix("--codegen=") {
                option
            } else if let Some(option) = flag.strip_prefix("-C") {
                option
            } else {
                option_next = *flag == "--codegen";
                continue;
            };
            option_next = option.is_empty();
            if let Some(arg) = option.strip_prefix("link-arg=") {
                args.add(arg);
            } else if let Some(list) = option.strip_prefix("link-args=") {
                for arg in words(list) {
                    args.add(arg);
                }
            }
        }

        args.setup.driver_choice = match (args.bfd_folder, args.gold_folder) {
            (None, _) => "bfd",
            (Some(_), None) => "gold",
            (Some(bfd), Some(gold)) => {
                let folders = if bfd == gold {
                    cat(&["-B", bfd])
                } else {
                    cat(&["-B", bfd, " and -B", gold])
                };
                fail(cat(&[
                    rustflags_source(),
                    " pass ",
                    folders,
                    " to the C compiler driver, where an ld.bfd and an ld.gold would run in place of the plug-in's \
                     own linker; drop that -B, or give it a folder without them",
                ]))
            }
        };
        args.setup
    }
}

/// Which setting the flags for rustc came from: the first that cargo finds set
/// in its own environment, which the script's does not tell (cargo passes on
/// the flags but not where they came from).
fn rustflags_source() -> &'static str {
    let target = cat(&["CARGO_TARGET_", underscored(var("TARGET"), true), "_RUSTFLAGS"]);
    let Ok(environment) = fs::read(cat(&["/proc/", parent(), "/environ"])) else {
        return "RUSTFLAGS or the rustflags of cargo's configuration";
    };
    let environment = text(&environment);
    for name in ["CARGO_ENCODED_RUSTFLAGS", "RUSTFLAGS", target, "CARGO_BUILD_RUSTFLAGS"] {
        for entry in split(environment, b"\0", false) {
            if let Some(value) = entry.strip_prefix(name) {
                if value.starts_with('=') {
                    return name;
                }
            }
        }
    }
    "the rustflags of cargo's configuration (build.rustflags or target.<triple>.rustflags, as in \
     .cargo/config.toml)"
}
