//@ mode: error
//@ error: 9:18-9:21 mismatched types

// The body keeps its own spans: rustc reports a type error in it at the
// offending token, not at the attribute.

#[vornic_rt::main]
async fn main() {
    let x: u32 = "s";
    println!("{x}");
}
