//@ mode: run
//@ edition: 2024
//@ rustc-flags: -D warnings
//@ stdout: tail 2
//@ stdout: drop temp
//@ stdout: drop local
//@ stdout: order 1
//@ stdout: drop scrutinee
//@ stdout: else
//@ stdout: captures x
//@ stdout: gen 2
//@ stdout: safe 3
//@ stdout: exported 7

// A 2024 crate: the body is compiled by the 2024 rules, as the same
// `async fn` written without the attribute would be. Its tail's temporaries
// are dropped before its locals (so the `RefCell` borrow is no error), an
// `if let` scrutinee before the `else`; `impl Trait` captures the
// parameter's lifetime; `gen` is reserved; extern blocks are `unsafe` and
// may declare `safe` functions; `no_mangle` is an unsafe attribute.

use std::cell::RefCell;
use std::fmt::Display;

#[vornic_rt::main]
async fn tail() -> usize {
    let c = RefCell::new(vec![1, 2]);
    c.borrow().len()
}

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

#[vornic_rt::main]
async fn captures(x: &str) -> impl Display {
    x
}

include!("edition_items/main_common.rs");

fn main() {
    println!("tail {}", tail());
    println!("order {}", order());
    if_let();
    println!("captures {}", captures("x"));
    println!("gen {}", r#gen(1));
    println!("safe {}", safe_call());
    println!("exported {}", vornic_e2e_exported());
}
