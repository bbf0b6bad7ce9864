//@ mode: error
//@ error: 9:28-9:41 cannot find module or crate `no_such` in this scope
//@ error: 9:28-9:41 [1.85] failed to resolve: use of undeclared crate or module `no_such`
//@ editions: 2018 2021 2024

// A `system` path that does not resolve is reported at the string literal
// that names it.

#[vornic_rt::main(system = "no_such::Rt")]
async fn main() {
    println!("never printed");
}
