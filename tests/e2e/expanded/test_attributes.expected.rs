#[::core::prelude::v1::test]
#[doc = " Documented."]
fn added() { <::vornic_rt::System>::new().block_on(async {}) }

#[test]
fn own() { <::vornic_rt::System>::new().block_on(async {}) }

#[test]
fn inner() { <::vornic_rt::System>::new().block_on(async { let _ = 1; }) }

#[::core::prelude::v1::test]
#[ignore]
fn with_system() { <crate::rt::Rt>::new().block_on(async {}) }

#[::core::prelude::v1::test]
fn one_line() { <::vornic_rt::System>::new().block_on(async { assert!(true) }) }
