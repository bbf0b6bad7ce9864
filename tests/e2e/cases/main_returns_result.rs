//@ mode: run
//@ stdout: parsed 12
//@ stdout: ok
//@ editions: 2018 2021 2024

// The function keeps its return type: block_on hands back the body's value,
// so `?` at the top level of the body works as in a plain main.

use std::num::ParseIntError;

async fn parse(text: &str) -> Result<u32, ParseIntError> {
    vornic_rt::yield_now().await;
    text.parse()
}

#[vornic_rt::main]
async fn main() -> Result<(), ParseIntError> {
    let n = parse("12").await?;
    println!("parsed {n}");
    println!("ok");
    Ok(())
}
