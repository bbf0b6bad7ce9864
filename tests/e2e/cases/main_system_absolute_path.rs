//@ mode: run
//@ stdout: explicit system

// `system` also takes an absolute path.

#[vornic_rt::main(system = "::vornic_rt::System")]
async fn main() {
    vornic_rt::yield_now().await;
    println!("explicit system");
}
