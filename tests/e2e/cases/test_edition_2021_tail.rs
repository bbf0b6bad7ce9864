//@ mode: error
//@ editions: 2018 2021
//@ rustc-flags: --test
//@ error: 15:5-15:6 `c` does not live long enough

// Before 2024, the temporaries of a block's tail outlive its locals: the
// borrow that a 2024 crate takes (test_edition_2024) is refused here, as in
// the same test without the attribute, at the user's own tokens.

use std::cell::RefCell;

#[vornic_rt::test]
async fn tail() -> Result<(), usize> {
    let c = RefCell::new(vec![1, 2]);
    c.borrow().first().map(|_| ()).ok_or(0)
}
