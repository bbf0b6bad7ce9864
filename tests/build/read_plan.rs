//! Reads one plugin.build file with the cargo build script's reader
//! (cargo/plan.rs) and prints what it read as read_plugin_build.cmake does:
//! one `key: values` line each on standard error, or the error and status 1.

#[allow(dead_code)]
#[path = "../../cargo/plan.rs"]
mod plan;
#[allow(dead_code)]
#[path = "../../cargo/strings.rs"]
mod strings;

fn main() {
    let file = std::env::args().nth(1).expect("usage: read_plan FILE");
    let plan = match plan::Plan::read(file.leak()) {
        Ok(plan) => plan,
        Err(message) => {
            eprintln!("{message}");
            std::process::exit(1);
        }
    };
    for unit in &plan.units {
        eprintln!("unit {}: {}", unit.name, unit.folders.join(" "));
    }
    for unit in &plan.splits {
        eprintln!("split {}: {}", unit.name, unit.folders.join(" "));
    }
    let keys = [
        ("release_sources", &plan.release_sources),
        ("compile", &plan.compile),
        ("compile_gcc", &plan.compile_gcc),
        ("warnings", &plan.warnings),
        ("warnings_gcc", &plan.warnings_gcc),
        ("debug", &plan.debug),
        ("link", &plan.link),
    ];
    for (key, values) in keys {
        eprintln!("{key}: {}", values.join(" "));
    }
}
