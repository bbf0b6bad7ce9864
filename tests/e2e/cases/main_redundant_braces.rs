//@ mode: error
//@ rustc-flags: -D warnings
//@ error: 9:19-9:21 unnecessary braces around block return value

// Braces the user added inside the body are still theirs to lose: rustc
// reports them, at their own place.

#[vornic_rt::main]
async fn main() { { println!("hi") } }
