//@ mode: run
//@ stdout: Gen: reference
//@ stdout: Gen: tuple
//@ stdout: Gen: array
//@ stdout: Gen: slice
//@ stdout: Gen: nested
//@ stdout: Gen: function
//@ stdout: Gen: object
//@ editions: 2018 2021 2024

// A `system` path puts the lifetimes first in every pair of angle brackets
// it holds, those inside a reference, tuple, slice, array or function type
// argument too: `L<u8, 'static>` as written would be refused by rustc with
// "type provided when a lifetime was expected".

mod my_rt {
    use std::marker::PhantomData;

    pub struct L<'a, T>(PhantomData<&'a T>);

    pub struct Gen<T>(PhantomData<T>);

    impl<T> Gen<T> {
        pub fn new() -> Self {
            print!("Gen: ");
            Gen(PhantomData)
        }
        pub fn block_on<F: std::future::Future>(&self, f: F) -> F::Output {
            vornic_rt::System::new().block_on(f)
        }
    }
}

#[vornic_rt::main(system = "my_rt::Gen<&'static my_rt::L<u8, 'static>>")]
async fn reference() {
    println!("reference");
}

#[vornic_rt::main(system = "my_rt::Gen<(my_rt::L<u8, 'static>, u8)>")]
async fn tuple() {
    println!("tuple");
}

#[vornic_rt::main(system = "my_rt::Gen<[my_rt::L<u8, 'static>; 2]>")]
async fn array() {
    println!("array");
}

#[vornic_rt::main(system = "my_rt::Gen<&'static [my_rt::L<u8, 'static>]>")]
async fn slice() {
    println!("slice");
}

#[vornic_rt::main(system = "my_rt::Gen<&'static mut my_rt::L<my_rt::L<u8, 'static>, 'static>>")]
async fn nested() {
    println!("nested");
}

#[vornic_rt::main(system = "my_rt::Gen<fn(my_rt::L<u8, 'static>) -> my_rt::L<u8, 'static>>")]
async fn function() {
    println!("function");
}

#[vornic_rt::main(system = "my_rt::Gen<Box<dyn Fn(my_rt::L<u8, 'static>)>>")]
async fn object() {
    println!("object");
}

fn main() {
    reference();
    tuple();
    array();
    slice();
    nested();
    function();
    object();
}
