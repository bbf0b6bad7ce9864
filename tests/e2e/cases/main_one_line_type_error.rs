//@ mode: error
//@ error: 7:33-7:36 mismatched types

// An error inside a one-line body points at the offending token.

#[vornic_rt::main]
async fn main() { let _x: u32 = "s"; }
