//@ mode: error
//@ error: 8:33-8:36 mismatched types
//@ editions: 2018 2021 2024

// An error inside a one-line body points at the offending token.

#[vornic_rt::main]
async fn main() { let _x: u32 = "s"; }
