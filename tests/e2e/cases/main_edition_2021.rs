//@ mode: run
//@ editions: 2018 2021
//@ rustc-flags: -D warnings
//@ stdout: drop local
//@ stdout: drop temp
//@ stdout: order 1
//@ stdout: else
//@ stdout: drop scrutinee
//@ stdout: gen 2
//@ stdout: safe 3
//@ stdout: exported 7

// The bodies of main_edition_2024 in 2018 and 2021 crates keep those
// editions' meaning: a tail's temporaries are dropped after the locals, an
// `if let` scrutinee after the `else` (main_edition_2021_tail has the
// borrow that this refuses). What 2024 requires, these editions allow.

#[vornic_rt::main]
async fn order() -> u8 {
    let _local = Noisy("local");
    Noisy("temp").get()
}

#[vornic_rt::main]
async fn if_let() {
    if let Some(_) = Noisy("scrutinee").none() {
        println!("then");
    } else {
        println!("else");
    }
}

include!("edition_items/main_common.rs");

fn main() {
    println!("order {}", order());
    if_let();
    println!("gen {}", r#gen(1));
    println!("safe {}", safe_call());
    println!("exported {}", vornic_e2e_exported());
}
