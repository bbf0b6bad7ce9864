//@ mode: run
//@ exit-code: 1
//@ stdout: before
//@ editions: 2018 2021 2024

// An Err coming out of the body becomes main's own Err: the program
// reports it and exits with status 1; nothing after the `?` runs.

#[vornic_rt::main]
async fn main() -> Result<(), String> {
    println!("before");
    let value: u8 = "300".parse().map_err(|e| format!("bad value: {e}"))?;
    println!("after {value}");
    Ok(())
}
