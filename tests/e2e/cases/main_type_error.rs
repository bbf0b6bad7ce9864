//@ mode: error
//@ error: 10:18-10:21 mismatched types
//@ editions: 2018 2021 2024

// The body keeps its own spans: rustc reports a type error in it at the
// offending token, not at the attribute.

#[vornic_rt::main]
async fn main() {
    let x: u32 = "s";
    println!("{x}");
}
