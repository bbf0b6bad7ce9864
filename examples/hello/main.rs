//! The smallest program on the example runtime: an async `main` that awaits
//! two small futures, then prints a greeting.
//!
//! Plain rustc: `./example.sh` at the repository root.
//! Cargo:       `cargo run --offline --manifest-path examples/Cargo.toml -p hello`

use std::time::Duration;

async fn greeting(name: &str) -> String {
    vornic_rt::yield_now().await;
    format!("Hello {name}")
}

#[vornic_rt::main]
async fn main() {
    vornic_rt::sleep(Duration::from_millis(5)).await;
    let text = greeting("world").await;
    println!("{text}");
}

#[cfg(test)]
mod tests {
    use super::greeting;

    #[vornic_rt::test]
    async fn greets_the_world() {
        assert_eq!(greeting("world").await, "Hello world");
    }
}
