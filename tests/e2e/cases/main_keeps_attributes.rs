//@ mode: run
//@ stdout: 2
//@ editions: 2018 2021 2024

// Attributes written after the macro stay on the function: without the
// allow below, the unused `mut` would warn (warnings fail this case).

#[vornic_rt::main]
#[allow(unused_mut)]
async fn main() {
    let mut x = 1;
    println!("{}", x + 1);
}
