//@ mode: test
//@ rustc-flags: -D warnings
//@ passed: returns_ok
//@ passed: asserts
//@ editions: 2018 2021 2024

// One-line test bodies that are a single expression, under `-D warnings`.

#[derive(Debug)]
pub struct E;

#[vornic_rt::test]
async fn returns_ok() -> Result<(), E> { Ok(()) }

#[vornic_rt::test]
async fn asserts() { assert_eq!(1 + 1, 2) }
