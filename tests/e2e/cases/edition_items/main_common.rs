// What main_edition_2021 and main_edition_2024 share: a value that prints
// its drop, and functions whose 2024 forms 2018 and 2021 accept too (`r#gen`
// where 2024 reserves `gen`, an `unsafe extern` block with a `safe fn`,
// `#[unsafe(no_mangle)]`).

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
