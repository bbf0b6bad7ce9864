//@ mode: error
//@ rustc-flags: -D warnings
//@ error: 10:19-10:21 unnecessary braces around block return value
//@ editions: 2018 2021 2024

// Braces the user added inside the body are still theirs to lose: rustc
// reports them, at their own place.

#[vornic_rt::main]
async fn main() { { println!("hi") } }
