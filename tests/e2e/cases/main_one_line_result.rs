//@ mode: run
//@ rustc-flags: -D warnings
//@ editions: 2018 2021 2024

// A one-line body whose single expression is the function's value.

#[vornic_rt::main]
async fn main() -> Result<(), String> { Ok(()) }
