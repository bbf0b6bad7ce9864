//@ mode: run
//@ rustc-flags: -D warnings
//@ stdout: 511 511 511 512
//@ edition: 2024
#![recursion_limit = "4096"]

// Items nested as deep as the plug-in reads expand and run, on the thread rustc expands on.

include!("deep_items/at_limit.rs");
