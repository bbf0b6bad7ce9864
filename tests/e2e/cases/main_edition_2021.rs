//@ mode: run
//@ editions: 2018 2021
//@ rustc-flags: -D warnings
//@ stdout: drop local
//@ stdout: drop temp
//@ stdout: order 1
//@ stdout: else
//@ stdout: drop scrutinee
//@ stdout: gen 2
//@ stdout: safe 3
//@ stdout: exported 7

// The bodies of main_edition_2024 in 2018 and 2021 crates keep those
// editions' meaning: a tail's temporaries are dropped after the locals, an
// `if let` scrutinee after the `else` (main_edition_2021_tail has the
// borrow that this refuses). What 2024 requires, these editions allow.

struct Noisy(&'static str);

impl Noisy {
    fn get(&self) -> u8 {
        1
    }

    fn none(&self) -> Option<u8> {
        None
    }
}

impl Drop for Noisy {
    fn drop(&mut self) {
        println!("drop {}", self.0);
    }
}

#[vornic_rt::main]
async fn order() -> u8 {
    let _local = Noisy("local");
    Noisy("temp").get()
}

#[vornic_rt::main]
async fn if_let() {
    if let Some(_) = Noisy("scrutinee").none() {
        println!("then");
    } else {
        println!("else");
    }
}

#[vornic_rt::main]
async fn r#gen(r#gen: u8) -> u8 {
    let r#gen = r#gen + 1;
    r#gen
}

unsafe extern "C" {
    pub safe fn abs(x: i32) -> i32;
}

#[vornic_rt::main]
async fn safe_call() -> i32 {
    abs(-3)
}

#[vornic_rt::main]
#[unsafe(no_mangle)]
pub async fn vornic_e2e_exported() -> u8 {
    7
}

fn main() {
    println!("order {}", order());
    if_let();
    println!("gen {}", r#gen(1));
    println!("safe {}", safe_call());
    println!("exported {}", vornic_e2e_exported());
}
