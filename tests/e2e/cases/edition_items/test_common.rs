// What test_edition_2021 and test_edition_2024 share: a value that records
// its drop and checks, when dropped, what was dropped before it on the test's
// thread; and tests whose 2024 forms 2018 and 2021 accept too (`r#gen` where
// 2024 reserves `gen`, an `unsafe extern` block with a `safe fn`,
// `#[unsafe(no_mangle)]`).

thread_local! {
    static DROPPED: RefCell<Vec<&'static str>> = const { RefCell::new(Vec::new()) };
}

fn forget_drops() {
    DROPPED.with(|d| d.borrow_mut().clear());
}

fn record(what: &'static str) -> Vec<&'static str> {
    DROPPED.with(|d| {
        let before = d.borrow().clone();
        d.borrow_mut().push(what);
        before
    })
}

struct Noisy {
    name: &'static str,
    after: &'static [&'static str],
}

impl Noisy {
    fn new(name: &'static str, after: &'static [&'static str]) -> Self {
        Noisy { name, after }
    }

    fn ok(&self) -> Result<(), String> {
        Ok(())
    }

    fn none(&self) -> Option<u8> {
        None
    }
}

impl Drop for Noisy {
    fn drop(&mut self) {
        let before = record(self.name);
        if !std::thread::panicking() {
            assert_eq!(before, self.after, "dropped before {}", self.name);
        }
    }
}

#[vornic_rt::test]
async fn r#gen() {
    let r#gen = 1;
    assert_eq!(r#gen, 1);
}

unsafe extern "C" {
    pub safe fn abs(x: i32) -> i32;
}

#[vornic_rt::test]
async fn safe_call() {
    assert_eq!(abs(-3), 3);
}

#[vornic_rt::test]
#[unsafe(no_mangle)]
async fn exported() {}
