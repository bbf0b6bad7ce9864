//@ mode: test
//@ edition: 2024
//@ rustc-flags: -D warnings
//@ passed: tail
//@ passed: order
//@ passed: if_let
//@ passed: r#gen
//@ passed: safe_call
//@ passed: exported

// The bodies of main_edition_2024 as tests in a 2024 crate: compiled by the
// 2024 rules. Each value records its drop, and checks, when dropped, what
// was dropped before it on the test's thread.

use std::cell::RefCell;

#[vornic_rt::test]
async fn tail() -> Result<(), usize> {
    let c = RefCell::new(vec![1, 2]);
    c.borrow().first().map(|_| ()).ok_or(0)
}

#[vornic_rt::test]
async fn order() -> Result<(), String> {
    forget_drops();
    let _local = Noisy::new("local", &["temp"]);
    Noisy::new("temp", &[]).ok()
}

#[vornic_rt::test]
async fn if_let() {
    forget_drops();
    if let Some(_) = Noisy::new("scrutinee", &[]).none() {
        unreachable!();
    } else {
        record("else");
    }
}

include!("edition_items/test_common.rs");
