//@ mode: run
//@ stdout: Rt::new
//@ stdout: Rt::block_on
//@ stdout: in body 7
//@ stdout: Rt::block_on done
//@ editions: 2018 2021 2024

// `system = "crate::my_rt::Rt"` replaces the runtime: the expansion calls
// crate::my_rt::Rt::new().block_on(...), which prints around the body.

mod my_rt {
    use std::future::Future;

    pub struct Rt(());

    impl Rt {
        pub fn new() -> Self {
            println!("Rt::new");
            Rt(())
        }

        pub fn block_on<F: Future>(&self, fut: F) -> F::Output {
            println!("Rt::block_on");
            let out = vornic_rt::System::new().block_on(fut);
            println!("Rt::block_on done");
            out
        }
    }
}

#[vornic_rt::main(system = "crate::my_rt::Rt")]
async fn main() {
    let x = async { 7 }.await;
    println!("in body {x}");
}
