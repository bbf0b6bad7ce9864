//@ mode: test
//@ passed: adds_numbers
//@ passed: awaits_the_runtime
//@ passed: inner::in_a_module
//@ passed: keeps_its_own_test_attribute
//@ passed: inner_test_attribute_counts
//@ passed: documented
//@ passed: custom_system
//@ failed: fails_as_async
//@ ignored: ignored_async
//@ passed: returns_ok
//@ passed: should_panic_async - should panic
//@ editions: 2018 2021 2024

// Async test functions run through `#[vornic_rt::test]`: passing ones pass,
// a failing one fails, and the function's own attributes are kept.

use std::cell::Cell;

thread_local! {
    static BUILT: Cell<u32> = const { Cell::new(0) };
}

mod my_rt {
    pub struct Rt;
    impl Rt {
        pub fn new() -> Self {
            super::BUILT.with(|b| b.set(b.get() + 1));
            Rt
        }
        pub fn block_on<F: std::future::Future>(&self, f: F) -> F::Output {
            vornic_rt::System::new().block_on(f)
        }
    }
}

#[vornic_rt::test]
async fn adds_numbers() {
    assert_eq!(async { 2 + 2 }.await, 4);
}

#[vornic_rt::test]
async fn awaits_the_runtime() {
    vornic_rt::yield_now().await;
    let v: Vec<u8> = vec![1, 2, 3];
    assert_eq!(v.iter().map(|x| *x as u32).sum::<u32>(), 6);
}

mod inner {
    #[vornic_rt::test]
    pub(crate) async fn in_a_module() {
        assert!(true);
    }
}

// A test attribute of its own: none is added (two would run it twice or fail).
#[vornic_rt::test]
#[test]
async fn keeps_its_own_test_attribute() {}

#[vornic_rt::test]
async fn inner_test_attribute_counts() {
    #![test]
    assert_eq!(3, 3);
}

/// Documentation stays after the added attribute.
#[vornic_rt::test]
async fn documented() {}

#[vornic_rt::test(system = "crate::my_rt::Rt")]
async fn custom_system() {
    assert_eq!(BUILT.with(|b| b.get()), 1);
}

#[vornic_rt::test]
async fn fails_as_async() {
    let n = async { 1 }.await;
    assert_eq!(n, 2, "one is not two");
}

#[vornic_rt::test]
#[ignore]
async fn ignored_async() {
    panic!("never run");
}

#[vornic_rt::test]
async fn returns_ok() -> Result<(), String> {
    async { Ok(()) }.await
}

#[vornic_rt::test]
#[should_panic(expected = "boom")]
async fn should_panic_async() {
    panic!("boom");
}
