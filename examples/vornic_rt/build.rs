//! Makes the C++ plug-in visible to rustc as the crate `vornic_macros`.
//!
//! The plug-in's crate metadata only loads in the exact rustc that wrote it,
//! so it must be built for the compiler cargo runs (the `RUSTC` it gives
//! build scripts). Two ways:
//!
//! * `VORNIC_MACROS_LIB=/path/to/libvornic_macros.so`: use a library already
//!   built for that rustc (e.g. `build/libvornic_macros.so` from `cmake`).
//! * otherwise: configure and build the repository's CMake project into
//!   `OUT_DIR`, target `vornic_macros` only. Needs cmake and a C++20 g++.
//!
//! Either way the library is copied to `OUT_DIR/plugin/libvornic_macros.so`
//! and that directory goes on the `all` search path, so both this crate and
//! every crate that depends on it find `vornic_macros`.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

const LIB_NAME: &str = "libvornic_macros.so";

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=VORNIC_MACROS_LIB");

    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let library = match env::var_os("VORNIC_MACROS_LIB").filter(|v| !v.is_empty()) {
        Some(path) => prebuilt(PathBuf::from(path)),
        None => build_with_cmake(&out_dir),
    };

    let plugin_dir = out_dir.join("plugin");
    fs::create_dir_all(&plugin_dir).unwrap_or_else(|e| fail(&format!("cannot create {}: {e}", plugin_dir.display())));
    let dest = plugin_dir.join(LIB_NAME);
    if library != dest {
        fs::copy(&library, &dest).unwrap_or_else(|e| {
            fail(&format!("cannot copy {} to {}: {e}", library.display(), dest.display()))
        });
    }
    println!("cargo:rustc-link-search=all={}", plugin_dir.display());
}

fn fail(message: &str) -> ! {
    eprintln!("error: vornic_rt build script: {message}");
    std::process::exit(1);
}

fn prebuilt(path: PathBuf) -> PathBuf {
    if !path.is_file() {
        fail(&format!(
            "VORNIC_MACROS_LIB={} is not a file; point it at a libvornic_macros.so built for this rustc, \
             or unset it to build the plug-in from source",
            path.display()
        ));
    }
    println!("cargo:rerun-if-changed={}", path.display());
    fs::canonicalize(&path).unwrap_or(path)
}

/// The rustc cargo runs, as an absolute path to the toolchain's own binary
/// (not a toolchain-selecting proxy), so that the CMake cache stays pinned to it.
fn target_rustc() -> PathBuf {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let output = Command::new(&rustc).args(["--print", "sysroot"]).output();
    if let Ok(output) = output {
        if output.status.success() {
            let sysroot = String::from_utf8_lossy(&output.stdout).trim().to_string();
            let candidate = Path::new(&sysroot).join("bin").join("rustc");
            if candidate.is_file() {
                return candidate;
            }
        }
    }
    PathBuf::from(rustc)
}

fn repo_root() -> PathBuf {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets CARGO_MANIFEST_DIR"));
    // examples/vornic_rt -> repository root
    let root = manifest_dir.join("..").join("..");
    let root = fs::canonicalize(&root).unwrap_or(root);
    if !root.join("CMakeLists.txt").is_file() || !root.join("src").join("lib").is_dir() {
        fail(&format!(
            "cannot find the vornic_macros sources at {}; set VORNIC_MACROS_LIB to a prebuilt libvornic_macros.so",
            root.display()
        ));
    }
    root
}

fn run(command: &mut Command, what: &str) {
    let output = command
        .output()
        .unwrap_or_else(|e| fail(&format!("cannot run {what} ({command:?}): {e}; is cmake installed?")));
    // Forward everything to stderr: stdout lines would be read as cargo directives.
    eprint!("{}", String::from_utf8_lossy(&output.stdout));
    eprint!("{}", String::from_utf8_lossy(&output.stderr));
    if !output.status.success() {
        fail(&format!("{what} failed ({}); its output is above", output.status));
    }
}

fn build_with_cmake(out_dir: &Path) -> PathBuf {
    let root = repo_root();
    for path in ["host", "syntax", "src/lib", "cmake", "CMakeLists.txt"] {
        println!("cargo:rerun-if-changed={}", root.join(path).display());
    }

    let build_dir = out_dir.join("cmake-build");
    let rustc = target_rustc();
    let cmake = env::var_os("CMAKE").filter(|v| !v.is_empty()).unwrap_or_else(|| "cmake".into());

    let mut configure = Command::new(&cmake);
    configure
        .arg("-S")
        .arg(&root)
        .arg("-B")
        .arg(&build_dir)
        .arg(format!("-DVORNIC_RUSTC={}", rustc.display()))
        .arg("-DVORNIC_BUILD_TESTS=OFF")
        .arg("-DVORNIC_BUILD_BENCH=OFF")
        .arg("-DCMAKE_BUILD_TYPE=Release");
    run(&mut configure, "cmake configure");

    let jobs = env::var("NUM_JOBS").unwrap_or_else(|_| "1".into());
    let mut build = Command::new(&cmake);
    build
        .arg("--build")
        .arg(&build_dir)
        .args(["--target", "vornic_macros", "--parallel", &jobs]);
    run(&mut build, "cmake build of vornic_macros");

    let library = build_dir.join(LIB_NAME);
    if !library.is_file() {
        fail(&format!("the CMake build did not produce {}", library.display()));
    }
    library
}
