//@ test
// `test` adds the standard test attribute in front of everything, unless the
// function has a `test` attribute of its own (an inner one counts), and runs
// the body in an `async` block without `move`, whose braces are the body's.
#[vornic_rt::test]
/// Documented.
async fn added() {}

#[vornic_rt::test]
#[test]
async fn own() {}

#[vornic_rt::test]
async fn inner() {
    #![test]
    let _ = 1;
}

#[vornic_rt::test(system = "crate::rt::Rt")]
#[ignore]
async fn with_system() {}

#[vornic_rt::test]
async fn one_line() { assert!(true) }
