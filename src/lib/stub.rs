//! Macros for Vornic system and runtime.
//!
//! The [`vornic-rt`](https://vornic.dev/docs/vornic-rt) crate must be available for macro output to compile.
//!
//! # Entry-point
//! See docs for the [`#[main]`](macro@main) macro.
//!
//! # Tests
//! See docs for the [`#[test]`](macro@test) macro.
//!
//! # What the macros write
//! Either attribute turns an `async fn` into an ordinary function with the
//! same attributes, visibility, name and signature; only `async` goes. The new
//! body makes a runtime system with `new()` and blocks on the function's body
//! with `block_on`: the body runs as an `async move` block (`async` for
//! `#[test]`, which also adds the standard test attribute unless the function
//! already has one).
//!
//! The runtime system is `::vornic_rt::System` unless a `system` argument
//! names another type: `#[vornic_rt::main(system = "my_rt::Rt")]`. The type
//! needs `new()` and `block_on(future)`. A crate that depends on the runtime
//! under another name, `rt = { package = "vornic_rt", version = "0.1" }`,
//! writes `#[rt::main(system = "rt::System")]`.
//!
//! # Errors
//! A mistake in the use of an attribute is a compile error at the tokens it
//! concerns, such as "the async keyword is missing from the function
//! declaration" at the `fn` of a function that is not `async`.
#![doc(html_logo_url = "https://vornic.dev/img/logo.png")]
#![doc(html_favicon_url = "https://vornic.dev/favicon.ico")]

// This crate is compiled only for its metadata: rustc writes the crate name,
// the two macro declarations and their documentation. Under cargo the
// package's linker (cargo/linker/) links the C++ library around that metadata
// and drops this code; the CMake build copies the bytes into the library.
// None of this code is ever run.

extern crate proc_macro;
use proc_macro::TokenStream;

/// Marks async entry-point function to be executed by Vornic system.
///
/// # Examples
/// ```
/// #[vornic_rt::main]
/// async fn main() {
///     println!("Hello world");
/// }
/// ```
///
/// # What it writes
/// The attribute turns the `async fn` into an ordinary function with the same
/// attributes, visibility, name and signature; only `async` goes. The new body
/// makes a runtime system and blocks on the function's body, which runs as an
/// `async move` block. The example above becomes, in effect:
///
/// ```
/// fn main() {
///     <::vornic_rt::System>::new().block_on(async move {
///         println!("Hello world");
///     })
/// }
/// ```
///
/// The body's value is the function's value, so `main` may return what a
/// plain `main` may, such as a `Result`, and `?` works in the body. The body's
/// tokens keep their places: the compiler reports a mistake in the body where
/// it was written.
///
/// # The `system` argument
/// `system = "PATH"`, the one argument the attribute takes, names the type
/// that the new body uses in place of `::vornic_rt::System`. The path, which
/// may have generic arguments, is resolved where the function is written, and
/// the type needs:
///
/// * `new()`, an associated function without arguments that makes the system;
/// * `block_on(future)`, a method that runs the future to completion and
///   returns its output.
///
/// ```
/// mod my_rt {
///     use std::future::Future;
///     use std::sync::atomic::{AtomicBool, Ordering};
///
///     pub static USED: AtomicBool = AtomicBool::new(false);
///
///     pub struct Rt(vornic_rt::System);
///
///     impl Rt {
///         pub fn new() -> Self {
///             USED.store(true, Ordering::Relaxed);
///             Rt(vornic_rt::System::new())
///         }
///
///         pub fn block_on<F: Future>(&self, future: F) -> F::Output {
///             self.0.block_on(future)
///         }
///     }
/// }
///
/// #[vornic_rt::main(system = "my_rt::Rt")]
/// async fn main() {
///     assert!(my_rt::USED.load(std::sync::atomic::Ordering::Relaxed));
/// }
/// ```
///
/// # A renamed dependency
/// The default path names the runtime crate `vornic_rt`. A crate that depends
/// on it under another name, `rt = { package = "vornic_rt", version = "0.1" }`
/// in its `Cargo.toml`, names the system under that name too; `#[rt::main]`
/// alone reports "cannot find `vornic_rt`".
///
/// ```
/// # extern crate vornic_rt as rt;
/// #[rt::main(system = "rt::System")]
/// async fn main() {
///     rt::yield_now().await;
/// }
/// ```
///
/// # Errors
/// A mistake in the use of the attribute is a compile error at the tokens it
/// concerns, and the function is left out:
///
/// * a function without `async`: "the async keyword is missing from the
///   function declaration", at `fn`;
/// * an argument other than `system = "PATH"`: "Unknown attribute specified",
///   at that argument;
/// * a `system` string that is not one path: "Expected path", at the string.
///
/// Input that does not read as a function or as an argument list is reported
/// at the first token that does not fit, and the function is kept as written.
///
/// ```compile_fail
/// #[vornic_rt::main]
/// fn main() {
///     println!("Hello world");
/// }
/// ```
///
/// ```text
/// error: the async keyword is missing from the function declaration
///  --> src/main.rs:2:1
///   |
/// 2 | fn main() {
///   | ^^
/// ```
#[proc_macro_attribute]
pub fn main(_: TokenStream, item: TokenStream) -> TokenStream {
    item
}

/// Marks async test function to be executed in a Vornic system.
///
/// # Examples
/// ```
/// #[vornic_rt::test]
/// async fn my_test() {
///     assert!(true);
/// }
/// ```
///
/// # What it writes
/// Like [`#[main]`](macro@main), the attribute turns the `async fn` into an
/// ordinary function with the same attributes, visibility, name and signature;
/// only `async` goes. The new body makes a runtime system and blocks on the
/// function's body, which runs as an `async` block. In front of the function
/// it puts the standard test attribute, `#[::core::prelude::v1::test]`, unless
/// the function already has a `#[test]` attribute. The example above becomes,
/// in effect:
///
/// ```
/// #[::core::prelude::v1::test]
/// fn my_test() {
///     <::vornic_rt::System>::new().block_on(async {
///         assert!(true);
///     })
/// }
/// ```
///
/// Attributes such as `#[should_panic]` and `#[ignore]` stay as written, and
/// a test may return a `Result`.
///
/// # The `system` argument
/// As for [`#[main]`](macro@main#the-system-argument), `system = "PATH"` names
/// the type used in place of `::vornic_rt::System`, which needs `new()` and
/// `block_on(future)`. With the runtime under another name,
/// `rt = { package = "vornic_rt", version = "0.1" }`, write
/// `#[rt::test(system = "rt::System")]`.
///
/// ```
/// mod my_rt {
///     pub use vornic_rt::System as Rt;
/// }
///
/// #[vornic_rt::test(system = "my_rt::Rt")]
/// async fn runs_on_my_runtime() {
///     vornic_rt::yield_now().await;
/// }
/// ```
///
/// # Errors
/// The same as for [`#[main]`](macro@main#errors): a compile error at the
/// tokens concerned, such as "the async keyword is missing from the function
/// declaration" at the `fn` of a test that is not `async`.
///
/// ```compile_fail
/// #[vornic_rt::test]
/// fn my_test() {}
/// ```
#[proc_macro_attribute]
pub fn test(_: TokenStream, item: TokenStream) -> TokenStream {
    item
}
