//@ mode: run
//@ stdout: generated main: 42
//@ editions: 2018 2021 2024

// `main` on a function that `macro_rules!` writes, with a `$vis` fragment
// (empty here) and a `$ty` return type.

macro_rules! entry {
    ($vis:vis fn $name:ident() -> $ret:ty $body:block) => {
        #[vornic_rt::main]
        $vis async fn $name() -> $ret $body
    };
}

entry! {
    fn main() -> () {
        let n: u32 = async { 40 }.await + 2;
        println!("generated main: {n}");
    }
}
