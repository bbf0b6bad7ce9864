// Bodies that the user's lints fire on, each in an `async fn` of its own.
// lint_table.py compiles them once under the attribute (the line that names
// it) and once without it, and compares what rustc and clippy report on
// these lines. Only the functions' own lines count.

use std::cell::RefCell;

#[ATTRIBUTE]
async fn needless_return() -> u8 {
    return 5;
}

#[ATTRIBUTE]
async fn let_and_return() -> u8 {
    let x = 5;
    x
}

#[ATTRIBUTE]
async fn items_after_statements() -> u8 {
    let x = 1;
    fn helper(y: u8) -> u8 {
        y + 1
    }
    helper(x)
}

#[ATTRIBUTE]
async fn unit_tail() {
    let _x = 1;
    ()
}

#[ATTRIBUTE]
async fn semicolon_if_nothing_returned() {
    let v = RefCell::new(Vec::<u8>::new());
    v.borrow_mut().push(1)
}

#[ATTRIBUTE]
async fn unused() {
    let unused = 1;
    let mut never_changed = 2;
    let _ = never_changed;
}

#[ATTRIBUTE]
async fn unreachable() -> u8 {
    return 1;
    #[allow(unused_variables)]
    let x = 2;
}

#[ATTRIBUTE]
async fn redundant_braces() -> u8 {
    { 5 }
}

#[ATTRIBUTE]
async fn no_effect() {
    1;
    let x = 2;
    x;
}

#[ATTRIBUTE]
async fn useless_vec() -> usize {
    let v = vec![1, 2, 3];
    v.iter().count()
}

#[ATTRIBUTE]
async fn needless_borrow() -> usize {
    let s = String::from("a");
    str::len(&&s)
}

#[ATTRIBUTE]
async fn casts() -> u8 {
    let big: u64 = 300;
    big as u8
}

#[ATTRIBUTE]
async fn redundant_else() -> u8 {
    let x = 3;
    if x > 2 {
        return 1;
    } else {
        x
    }
}

#[ATTRIBUTE]
async fn single_match_else() -> u8 {
    match Some(3) {
        Some(x) => x,
        _ => {
            let y = 4;
            y + 1
        }
    }
}

#[ATTRIBUTE]
async fn manual_let_else() -> u8 {
    let x = match Some(3) {
        Some(x) => x,
        None => return 0,
    };
    x
}

#[ATTRIBUTE]
async fn option_if_let_else() -> u8 {
    if let Some(x) = Some(3) { x } else { 0 }
}

#[ATTRIBUTE]
async fn explicit_iter_loop() -> u8 {
    let v = [1u8, 2];
    let mut sum = 0;
    for x in v.iter() {
        sum += x;
    }
    sum
}

#[ATTRIBUTE]
async fn needless_late_init() -> u8 {
    let x;
    x = 5;
    x
}

#[ATTRIBUTE]
async fn redundant_clone() -> String {
    let s = String::from("a");
    let t = s.clone();
    t
}

#[ATTRIBUTE]
async fn while_true() {
    while true {
        break;
    }
}

#[ATTRIBUTE]
async fn unused_must_use() {
    Some(1).map(|x| x + 1);
}

#[ATTRIBUTE]
async fn never_awaits() -> u8 {
    4
}

// Nothing but one future awaited: an `async` block of the user's own of
// this shape would be linted as redundant, an `async fn`'s is not.
#[ATTRIBUTE]
async fn awaits() -> u8 {
    async { 4 }.await
}

#[ATTRIBUTE]
async fn shadowing() -> u8 {
    let x = 1;
    let x = x + 1;
    x
}

#[ATTRIBUTE]
async fn closures() -> u8 {
    let f = |x: u8| -> u8 { return x + 1; };
    f(1)
}

#[ATTRIBUTE]
async fn nested_blocks() -> u8 {
    let a = { 1 };
    let b = async { 2 }.await;
    a + b
}

#[ATTRIBUTE]
async fn returns_result() -> Result<u8, String> {
    let x: Result<u8, String> = Ok(1);
    Ok(x?)
}

#[ATTRIBUTE]
async fn question_mark_unwrap() -> Option<u8> {
    let x = Some(1);
    if x.is_none() {
        return None;
    }
    Some(x.unwrap() + 1)
}

// The crate's own API: lints on public functions' signatures.
#[ATTRIBUTE]
pub async fn public_value() -> u8 {
    1
}

#[ATTRIBUTE]
pub async fn public_result() -> Result<u8, String> {
    Ok(1)
}

#[ATTRIBUTE]
pub async fn public_panics() -> u8 {
    let v: Option<u8> = None;
    v.expect("none")
}

#[ATTRIBUTE]
pub async fn public_unused_async() -> u8 {
    2
}
