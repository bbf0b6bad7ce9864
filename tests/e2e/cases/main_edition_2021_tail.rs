//@ mode: error
//@ editions: 2018 2021
//@ error: 14:5-14:6 `c` does not live long enough

// Before 2024, the temporaries of a block's tail outlive its locals: the
// borrow that a 2024 crate takes (main_edition_2024) is refused here, as in
// the same `async fn` without the attribute, at the user's own tokens.

use std::cell::RefCell;

#[vornic_rt::main]
async fn tail() -> usize {
    let c = RefCell::new(vec![1, 2]);
    c.borrow().len()
}

fn main() {
    println!("{}", tail());
}
