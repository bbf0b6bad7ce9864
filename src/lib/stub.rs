//! Macros for Vornic system and runtime.
//!
//! The [`vornic-rt`](https://vornic.dev/docs/vornic-rt) crate must be available for macro output to compile.
//!
//! # Entry-point
//! See docs for the [`#[main]`](macro@main) macro.
//!
//! # Tests
//! See docs for the [`#[test]`](macro@test) macro.
#![doc(html_logo_url = "https://vornic.dev/img/logo.png")]
#![doc(html_favicon_url = "https://vornic.dev/favicon.ico")]

// This crate is compiled only for its metadata: rustc writes the crate name,
// the two macro declarations and their documentation. Under cargo the
// package's linker (cargo/link.rs) links the C++ library around that metadata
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
#[proc_macro_attribute]
pub fn main(_: TokenStream, item: TokenStream) -> TokenStream {
    item
}

/// Marks async test function to be executed in an Vornic system.
///
/// # Examples
/// ```
/// #[vornic_rt::test]
/// async fn my_test() {
///     assert!(true);
/// }
/// ```
#[proc_macro_attribute]
pub fn test(_: TokenStream, item: TokenStream) -> TokenStream {
    item
}
