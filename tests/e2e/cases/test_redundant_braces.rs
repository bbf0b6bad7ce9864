//@ mode: error
//@ rustc-flags: --test -D warnings
//@ error: 10:21-10:23 unnecessary braces around block return value
//@ editions: 2018 2021 2024

// In a test too, braces the user added inside the body are still theirs to
// lose: rustc reports them once, at their own place.

#[vornic_rt::test]
async fn braces() { { assert!(true) } }
