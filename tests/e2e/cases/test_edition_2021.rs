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

thread_local! {
    static DROPPED: RefCell<Vec<&'static str>> = const { RefCell::new(Vec::new()) };
}

fn forget_drops() {
    DROPPED.with(|d| d.borrow_mut().clear());
}

fn record(what: &'static str) -> Vec<&'static str> {
    DROPPED.with(|d| {
        let before = d.borrow().clone();
        d.borrow_mut().push(what);
        before
    })
}

struct Noisy {
    name: &'static str,
    after: &'static [&'static str],
}

impl Noisy {
    fn new(name: &'static str, after: &'static [&'static str]) -> Self {
        Noisy { name, after }
    }

    fn ok(&self) -> Result<(), String> {
        Ok(())
    }

    fn none(&self) -> Option<u8> {
        None
    }
}

impl Drop for Noisy {
    fn drop(&mut self) {
        let before = record(self.name);
        if !std::thread::panicking() {
            assert_eq!(before, self.after, "dropped before {}", self.name);
        }
    }
}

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

#[vornic_rt::test]
async fn r#gen() {
    let r#gen = 1;
    assert_eq!(r#gen, 1);
}

unsafe extern "C" {
    pub safe fn abs(x: i32) -> i32;
}

#[vornic_rt::test]
async fn safe_call() {
    assert_eq!(abs(-3), 3);
}

#[vornic_rt::test]
#[unsafe(no_mangle)]
async fn exported() {}
