//@ mode: run
//@ rustc-flags: -D warnings

// A one-line body whose single expression is the function's value.

#[vornic_rt::main]
async fn main() -> Result<(), String> { Ok(()) }
