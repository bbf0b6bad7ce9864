//@ mode: error
//@ error: 22:26-22:31 Expected path
//@ error: 26:27-26:42 Unknown attribute specified
//@ error: 34:27-34:53 Unknown attribute specified
//@ error: 34:27-34:53 Unknown attribute specified
//@ error: 52:39-52:40 unexpected token
//@ error: 57:14-57:16 the async keyword is missing from the function declaration
//@ editions: 2018 2021 2024

// Refusals of functions and arguments that `macro_rules!` writes, each at
// the tokens it concerns: a `system` string given as a `$s:literal` at the
// string where the macro is called; an argument whose value or key is a
// fragment over the whole argument; a `$t:ty` that is no key at the tree
// where it stops being one; a missing `async` at the macro's own `fn`.

macro_rules! with_system {
    ($name:ident, $system:literal) => {
        #[vornic_rt::main(system = $system)]
        async fn $name() {}
    };
}
with_system!(not_a_path, "a b");

macro_rules! with_value {
    ($name:ident, $value:expr) => {
        #[vornic_rt::main(system = $value)]
        async fn $name() {}
    };
}
with_value!(not_a_string, 1 + 1);

macro_rules! with_key {
    ($name:ident, $key:path) => {
        #[vornic_rt::main($key = "vornic_rt::System")]
        async fn $name() {}
    };
}
with_key!(other_key, other);
with_key!(long_key, a::system);

macro_rules! with_arguments {
    ($name:ident, $($arguments:tt)*) => {
        #[vornic_rt::main($($arguments)*)]
        async fn $name() {}
    };
}
macro_rules! with_type_argument {
    ($name:ident, $t:ty) => {
        with_arguments!($name, $t);
    };
}
with_type_argument!(type_argument, Vec<u8>);

macro_rules! not_async {
    ($vis:vis $name:ident, $t:ty) => {
        #[vornic_rt::main]
        $vis fn $name(x: $t) -> $t {
            x
        }
    };
}
not_async!(pub(crate) sync, u8);

fn main() {}
