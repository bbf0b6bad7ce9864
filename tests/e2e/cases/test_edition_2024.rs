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
