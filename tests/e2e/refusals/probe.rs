//! Runtime types for the positive cases of the refusal tables.
//!
//! Each type has the `new()` / `block_on(fut)` pair the expansion calls. Making
//! one prints its name on a line of its own and records the name for the
//! current thread (`made()`), so a `main` case shows through its stdout, and a
//! `test` case through an assertion, which runtime-system path the expansion
//! called. Compiled once per run as the crate `probe`.

use std::cell::Cell;
use std::future::Future;
use std::marker::PhantomData;

thread_local! {
    static MADE: Cell<&'static str> = const { Cell::new("") };
}

/// The name of the runtime made last on this thread ("" when none was).
pub fn made() -> &'static str {
    MADE.with(|m| m.get())
}

fn announce(name: &'static str) {
    println!("{name}");
    MADE.with(|m| m.set(name));
}

fn run<F: Future>(fut: F) -> F::Output {
    vornic_rt::System::new().block_on(fut)
}

macro_rules! runtime {
    ($name:literal) => {
        pub struct Rt(());

        impl Rt {
            pub fn new() -> Self {
                crate::announce($name);
                Rt(())
            }

            pub fn block_on<F: std::future::Future>(&self, fut: F) -> F::Output {
                crate::run(fut)
            }
        }
    };
}

pub mod my_rt {
    runtime!("my_rt::Rt");
}

pub mod first {
    runtime!("first::Rt");
}

pub mod second {
    runtime!("second::Rt");
}

/// One type argument: prints `Gen<` and the argument's type name.
pub struct Gen<T>(PhantomData<T>);

impl<T> Gen<T> {
    pub fn new() -> Self {
        let name = format!("Gen<{}>", std::any::type_name::<T>());
        announce(Box::leak(name.into_boxed_str()));
        Gen(PhantomData)
    }

    pub fn block_on<F: Future>(&self, fut: F) -> F::Output {
        run(fut)
    }
}

/// A lifetime and a type argument, in that order.
pub struct Life<'x, T>(PhantomData<(&'x (), T)>);

impl<'x, T> Life<'x, T> {
    pub fn new() -> Self {
        let name = format!("Life<{}>", std::any::type_name::<T>());
        announce(Box::leak(name.into_boxed_str()));
        Life(PhantomData)
    }

    pub fn block_on<F: Future>(&self, fut: F) -> F::Output {
        run(fut)
    }
}
