//! Function items in the shapes the fidelity finder has to tell apart.
//! Every function with a body here that is in scope is checked (marked
//! `checked`); the rest is counted by why it is not.
#![allow(dead_code)]

// checked
fn plain() {
    let x = 1 + 2;
    println!("{x}");
}

/// checked: doc comment, attributes, visibility.
#[inline]
#[cfg_attr(test, allow(unused))]
pub fn documented(a: u32, b: &str) -> Option<u32> {
    b.parse().ok().map(|v: u32| v + a)
}

// checked: every qualifier, in order
pub(crate) const unsafe extern "C" fn qualified(p: *const u8) -> u8 {
    *p
}

// checked
pub(in crate) async fn generic<'a, T: Clone + 'a, F, const N: usize>(t: &'a T, f: F) -> [T; N]
where
    F: Fn(&T) -> bool + Send,
    T: Default,
{
    let _ = f(t);
    core::array::from_fn(|_| t.clone())
}

// checked: inner attributes and an inner doc comment in the body
fn with_inner() -> u8 {
    //! Inner doc.
    #![allow(unused_variables)]
    #![cfg_attr(all(), deny(unsafe_code))]
    let unused = 3;
    0b1010_u8
}

struct Wrapper<const N: usize>;

// checked: a brace group inside the return type's angle brackets
fn const_block_return<const N: usize>() -> Wrapper<{ N + 1 }> {
    Wrapper
}

// checked: a raw name, an empty body
fn r#match() {}

mod nested {
    // checked
    pub fn outer(v: Vec<(u8, char)>) -> usize {
        // checked: a function inside a body
        fn inner(x: u8) -> u8 {
            x.wrapping_mul(2)
        }
        const _: () = {
            // checked: inside a block
            fn in_block() {}
        };
        v.iter().map(|&(a, _)| inner(a) as usize).sum::<usize>() + 'x' as usize
    }

    pub trait Shape {
        fn area(&self) -> f64;
        // checked: a provided method
        fn describe(&self) -> String {
            format!("area {:.2}", self.area())
        }
    }

    pub struct Square(pub f64);

    impl Shape for Square {
        // checked
        #[must_use]
        fn area(&self) -> f64 {
            self.0 * self.0
        }
    }

    impl Square {
        // checked
        pub const fn side(&self) -> f64 {
            self.0
        }
        // checked
        pub unsafe fn raw(this: *const Self) -> f64 {
            (*this).0
        }
    }
}

extern "C" {
    fn declared(x: i32) -> i32;
    fn also_declared();
}

macro_rules! make {
    ($name:ident) => {
        fn $name() {}
        fn not_searched() {}
    };
}
make!(made);

macro_rules! passthrough {
    ($($t:tt)*) => { $($t)* };
}

passthrough! {
    // checked: inside a macro call
    fn from_a_macro_call(s: &str) -> &str {
        s.trim()
    }
}

passthrough! {
    // holds `$`: skipped
    fn fragment(x: u8) -> u8 { $crate::id(x) }
}

fn quotation_template() -> u8 {
    // Only a template: `#name` is no Rust. Skipped.
    let _ = stringify! {
        fn #name(#(#args),*) -> #ty { #body }
    };
    // A macro's own syntax: refused, noted and not failed.
    let _ = stringify! {
        fn strategy(x in 0..10u8) { let _ = x; }
    };
    // A macro's own syntax with no parameter list: not a function.
    let _ = stringify! { fn name; };
    7
}

struct Special;
trait Base {
    fn base(&self) -> u8;
}
impl Base for Special {
    // a leading word the parser does not take: skipped
    default fn base(&self) -> u8 {
        1
    }
}

// checked: Unicode names and every kind of literal
fn données(é: char) -> (char, &'static str, &'static [u8], f32, u128) {
    let _c = c"nul";
    (é, r#"raw "quoted""#, br"bytes", 1.5e3_f32, 0xFFu128)
}

// checked: a closure with a body, nested groups, labels and lifetimes
fn lifetimes<'a, 'b: 'a>(x: &'a mut Vec<&'b str>) -> impl Iterator<Item = &'a &'b str> + 'a {
    'outer: for i in 0..3 {
        if i == 2 {
            break 'outer;
        }
    }
    x.iter()
}

// not a function: a function pointer type
type Callback = fn(u8) -> u8;
static TABLE: [fn(u8) -> u8; 1] = [|x| x];
