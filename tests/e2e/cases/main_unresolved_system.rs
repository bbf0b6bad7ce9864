//@ mode: error
//@ error: 7:28-7:41 cannot find module or crate `no_such` in this scope

// A `system` path that does not resolve is reported at the string literal
// that names it.

#[vornic_rt::main(system = "no_such::Rt")]
async fn main() {
    println!("never printed");
}
