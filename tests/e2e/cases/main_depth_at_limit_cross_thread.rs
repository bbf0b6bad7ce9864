//@ mode: run
//@ rustc-flags: -D warnings -Zproc-macro-execution-strategy=cross-thread
//@ stdout: 511 511 511 512
//@ edition: 2024
#![recursion_limit = "4096"]

// Items nested as deep as the plug-in reads expand and run, with the macro on a thread of its own, the standard library's default stack.

include!("deep_items/at_limit.rs");
