//@ mode: run
//@ edition: 2018
//@ rustc-flags: -D warnings
//@ stdout: 1 2

// In a 2018 crate, `array.into_iter()` still goes through the reference and
// yields references, as 2018 has it; 2021 would yield the values, and the
// `Vec<&u8>` below would not compile.

#[vornic_rt::main]
#[allow(array_into_iter)]
async fn references() -> Vec<&'static u8> {
    const ARRAY: [u8; 2] = [1, 2];
    let refs: Vec<&'static u8> = ARRAY.into_iter().collect();
    refs
}

fn main() {
    let refs = references();
    println!("{} {}", refs[0], refs[1]);
}
