//@ mode: run
//@ stdout: start
//@ stdout: answer is 42
//@ stdout: slept
//@ stdout: done
//@ editions: 2018 2021 2024

// The default runtime is ::vornic_rt::System: the body runs inside its
// block_on, awaiting futures that need the executor to go round.

use std::time::Duration;

async fn answer() -> u32 {
    vornic_rt::yield_now().await;
    40 + 2
}

#[vornic_rt::main]
async fn main() {
    println!("start");
    let n = answer().await;
    println!("answer is {n}");
    vornic_rt::sleep(Duration::from_millis(2)).await;
    println!("slept");
    println!("done");
}
