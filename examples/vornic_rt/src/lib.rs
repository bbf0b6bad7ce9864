//! A small example runtime for the [`#[main]`](macro@main) and
//! [`#[test]`](macro@test) attributes of [`vornic_macros`], which it
//! re-exports.
//!
//! [`System`] is the runtime system that their expansion calls by default, as
//! `<::vornic_rt::System>::new().block_on(...)`: a single-threaded executor
//! that runs one future to completion on the calling thread. [`yield_now`] and
//! [`sleep`] are two small futures to await on it. It prints nothing by itself;
//! it exists for the examples and the end-to-end tests of `vornic_macros`.
//!
//! ```
//! #[vornic_rt::main]
//! async fn main() {
//!     vornic_rt::yield_now().await;
//!     println!("Hello world");
//! }
//! ```
//!
//! A test runs on it the same way, under `cargo test`:
//!
//! ```
//! #[vornic_rt::test]
//! async fn sleeps() {
//!     vornic_rt::sleep(std::time::Duration::from_millis(1)).await;
//! }
//! ```
//!
//! Another type can stand in for [`System`]: `system = "PATH"` names it, as
//! in `#[vornic_rt::main(system = "my_rt::Rt")]`, and it needs `new()` and
//! `block_on(future)`. Under another name in `Cargo.toml`,
//! `rt = { package = "vornic_rt", version = "0.1" }`, write
//! `#[rt::main(system = "rt::System")]`.
//!
//! It depends on the `vornic_macros` package like on any proc-macro crate;
//! built with plain rustc, the plug-in comes from `--extern vornic_macros=...`.

extern crate vornic_macros;

pub use vornic_macros::{main, test};

use std::future::Future;
use std::pin::Pin;
use std::sync::atomic::{AtomicBool, Ordering};
use std::sync::{Arc, Mutex};
use std::task::{Context, Poll, Wake, Waker};
use std::thread::{self, Thread};
use std::time::{Duration, Instant};

/// Wakes the thread that runs `block_on` by unparking it.
struct ThreadWaker {
    thread: Thread,
    woken: AtomicBool,
}

impl Wake for ThreadWaker {
    fn wake(self: Arc<Self>) {
        self.wake_by_ref();
    }

    fn wake_by_ref(self: &Arc<Self>) {
        self.woken.store(true, Ordering::Release);
        self.thread.unpark();
    }
}

/// The runtime the macros' expansion drives: `System::new().block_on(fut)`.
///
/// ```
/// let answer = vornic_rt::System::new().block_on(async {
///     vornic_rt::yield_now().await;
///     42
/// });
/// assert_eq!(answer, 42);
/// ```
#[derive(Debug, Default)]
pub struct System {
    _private: (),
}

impl System {
    /// Makes a new runtime.
    pub fn new() -> Self {
        System { _private: () }
    }

    /// Runs `fut` to completion on the current thread and returns its output.
    /// Between polls the thread sleeps until the future's waker is woken.
    pub fn block_on<F: Future>(&self, fut: F) -> F::Output {
        let mut fut = std::pin::pin!(fut);
        let state = Arc::new(ThreadWaker {
            thread: thread::current(),
            woken: AtomicBool::new(false),
        });
        let waker = Waker::from(Arc::clone(&state));
        let mut cx = Context::from_waker(&waker);
        loop {
            if let Poll::Ready(output) = fut.as_mut().poll(&mut cx) {
                return output;
            }
            // park() may return spuriously: wait for a real wake-up.
            while !state.woken.swap(false, Ordering::Acquire) {
                thread::park();
            }
        }
    }
}

/// A future that is pending once, then ready: lets the executor go round.
#[derive(Debug)]
#[must_use = "futures do nothing unless awaited"]
pub struct YieldNow {
    yielded: bool,
}

/// Yields once to the executor.
pub fn yield_now() -> YieldNow {
    YieldNow { yielded: false }
}

impl Future for YieldNow {
    type Output = ();

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        if self.yielded {
            return Poll::Ready(());
        }
        self.yielded = true;
        cx.waker().wake_by_ref();
        Poll::Pending
    }
}

/// A future that completes once a duration has passed.
#[derive(Debug)]
#[must_use = "futures do nothing unless awaited"]
pub struct Sleep {
    deadline: Instant,
    timer: Option<Arc<Mutex<Waker>>>,
}

/// Completes after `duration`. A helper thread wakes the task at the deadline.
pub fn sleep(duration: Duration) -> Sleep {
    Sleep {
        deadline: Instant::now() + duration,
        timer: None,
    }
}

impl Future for Sleep {
    type Output = ();

    fn poll(mut self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<()> {
        let now = Instant::now();
        if now >= self.deadline {
            return Poll::Ready(());
        }
        match &self.timer {
            Some(waker) => {
                // Keep the most recent waker for the timer thread.
                let mut slot = waker.lock().unwrap_or_else(|e| e.into_inner());
                if !slot.will_wake(cx.waker()) {
                    *slot = cx.waker().clone();
                }
            }
            None => {
                let waker = Arc::new(Mutex::new(cx.waker().clone()));
                let shared = Arc::clone(&waker);
                let deadline = self.deadline;
                thread::spawn(move || {
                    loop {
                        let now = Instant::now();
                        if now >= deadline {
                            break;
                        }
                        thread::sleep(deadline - now);
                    }
                    shared.lock().unwrap_or_else(|e| e.into_inner()).wake_by_ref();
                });
                self.timer = Some(waker);
            }
        }
        Poll::Pending
    }
}
