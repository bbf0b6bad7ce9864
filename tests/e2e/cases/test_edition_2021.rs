//@ mode: test
//@ editions: 2018 2021
//@ rustc-flags: -D warnings
//@ passed: order
//@ passed: if_let
//@ passed: gen
//@ passed: safe_call
//@ passed: exported

// The bodies of test_edition_2024 in 2018 and 2021 crates keep those
// editions' meaning: a tail's temporaries are dropped after the locals, an
// `if let` scrutinee after the `else` (test_edition_2021_tail has the borrow
// that this refuses). Each value records its drop, and checks, when dropped,
// what was dropped before it on the test's thread. `r#gen` is named `gen`
// here, as the test harness names it before 2024.

use std::cell::RefCell;

#[vornic_rt::test]
async fn order() -> Result<(), String> {
    forget_drops();
    let _local = Noisy::new("local", &[]);
    Noisy::new("temp", &["local"]).ok()
}

#[vornic_rt::test]
async fn if_let() {
    forget_drops();
    if let Some(_) = Noisy::new("scrutinee", &["else"]).none() {
        unreachable!();
    } else {
        record("else");
    }
}

include!("edition_items/test_common.rs");
