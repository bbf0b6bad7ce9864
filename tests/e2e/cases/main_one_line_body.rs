//@ mode: run
//@ rustc-flags: -D warnings
//@ stdout: hi
//@ editions: 2018 2021 2024

// A body on one line that is a single expression keeps its braces, and
// rustc must not call them unnecessary: they are the user's, and the
// suggested fix (`async fn main() println!("hi")`) is not Rust. Under
// `-D warnings` that lint would break a correct build.

#[vornic_rt::main]
async fn main() { println!("hi") }
