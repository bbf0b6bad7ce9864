//@ mode: run
//@ stdout: explicit system
//@ editions: 2018 2021 2024

// `system` also takes an absolute path.

#[vornic_rt::main(system = "::vornic_rt::System")]
async fn main() {
    vornic_rt::yield_now().await;
    println!("explicit system");
}
