//@ mode: run
//@ stdout: from the runtime crate
//@ stdout: 3
//@ editions: 2018 2021 2024

// The default path is absolute (::vornic_rt::System): a local module that is
// also called `vornic_rt` must not be picked up by the expansion.

#[allow(dead_code)]
mod vornic_rt {
    pub struct System;

    impl System {
        pub fn new() -> Self {
            panic!("the local module was used instead of the runtime crate");
        }
    }
}

#[::vornic_rt::main]
async fn main() {
    ::vornic_rt::yield_now().await;
    println!("from the runtime crate");
    println!("{}", 1 + 2);
}
