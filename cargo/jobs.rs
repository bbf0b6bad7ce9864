//! Compilers run side by side, never more at once than cargo allows.
//!
//! cargo hands a build script one job, the one it runs in, and a jobserver
//! for more: a pipe (`--jobserver-auth=R,W` in CARGO_MAKEFLAGS, the file
//! descriptors) or a named pipe (`fifo:PATH`) that holds one byte for every
//! other job it allows. A byte read is a job taken; it is written back when
//! that job ends. The pipe is opened anew, non-blocking, so that waiting for a
//! byte never keeps the script from seeing a compiler end.

use std::fs::{self, File, OpenOptions};
use std::io::{Read, Write};
use std::mem::ManuallyDrop;
use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
use std::process::{Child, Command, Stdio};
use std::thread;
use std::time::Duration;

use crate::strings::{cat, said, split, trim_end, words};
use crate::var;

#[cfg(any(
    target_arch = "mips",
    target_arch = "mips32r6",
    target_arch = "mips64",
    target_arch = "mips64r6"
))]
const O_NONBLOCK: i32 = 0x80;
#[cfg(any(target_arch = "sparc", target_arch = "sparc64"))]
const O_NONBLOCK: i32 = 0x4000;
#[cfg(not(any(
    target_arch = "mips",
    target_arch = "mips32r6",
    target_arch = "mips64",
    target_arch = "mips64r6",
    target_arch = "sparc",
    target_arch = "sparc64"
)))]
const O_NONBLOCK: i32 = 0o4000;

/// A compiler to run: what it builds, its command, and the file its messages go to.
pub struct Job {
    pub what: &'static str,
    pub command: ManuallyDrop<Command>,
    pub log: &'static str,
    /// The compiler while it runs (never dropped, as the command).
    child: Option<ManuallyDrop<Child>>,
}

impl Job {
    pub fn new(what: &'static str, command: ManuallyDrop<Command>, log: &'static str) -> Job {
        Job {
            what,
            command,
            log,
            child: None,
        }
    }

    /// Starts the compiler; what went wrong when it cannot.
    fn start(&mut self) -> Result<(), &'static str> {
        let log = match File::create(self.log) {
            Ok(log) => log,
            Err(e) => return Err(cat(&["cannot write ", self.log, ": ", said(&e)])),
        };
        self.command.stdin(Stdio::null()).stdout(Stdio::null()).stderr(log);
        match self.command.spawn() {
            Ok(child) => self.child = Some(ManuallyDrop::new(child)),
            Err(e) => return Err(cat(&["cannot run it: ", said(&e)])),
        }
        Ok(())
    }
}

/// The jobs cargo allows beyond the one this script runs in.
pub struct Jobserver {
    pipe: Option<File>,
    /// Without a jobserver, the jobs NUM_JOBS allows beyond the first.
    spare: usize,
    /// The bytes taken from the pipe, to be written back.
    held: Vec<u8>,
}

/// Where cargo's jobserver is, from CARGO_MAKEFLAGS.
fn jobserver_path(flags: &'static str) -> Option<&'static str> {
    let mut auth = None;
    let mut fds = None;
    for word in words(flags) {
        if let Some(value) = word.strip_prefix("--jobserver-auth=") {
            auth = Some(value);
        } else if let Some(value) = word.strip_prefix("--jobserver-fds=") {
            fds = Some(value);
        }
    }
    let value = match auth {
        Some(value) => value,
        None => fds?,
    };
    if let Some(path) = value.strip_prefix("fifo:") {
        return Some(path);
    }
    let fds = split(value, b",", false);
    if fds.len() < 2 {
        return None;
    }
    Some(cat(&["/proc/self/fd/", fds[0]]))
}

fn open_pipe(path: &str) -> Option<File> {
    // Only a pipe: a descriptor cargo did not pass on may be another file.
    if !fs::metadata(path).ok()?.file_type().is_fifo() {
        return None;
    }
    let mut options = OpenOptions::new();
    options.read(true).write(true).custom_flags(O_NONBLOCK);
    options.open(path).ok()
}

/// The number `text` writes in decimal digits; None for anything else.
fn number(text: &str) -> Option<usize> {
    let mut value: usize = 0;
    for digit in text.bytes() {
        if !digit.is_ascii_digit() {
            return None;
        }
        value = value.checked_mul(10)?.checked_add(usize::from(digit - b'0'))?;
    }
    if text.is_empty() {
        None
    } else {
        Some(value)
    }
}

impl Jobserver {
    /// cargo's jobserver; without one, as many jobs as NUM_JOBS says.
    pub fn from_cargo() -> Jobserver {
        let pipe = match jobserver_path(var("CARGO_MAKEFLAGS")) {
            Some(path) => open_pipe(path),
            None => None,
        };
        let mut spare = 0;
        if pipe.is_none() {
            let jobs = number(var("NUM_JOBS")).unwrap_or(1);
            spare = jobs.saturating_sub(1);
        }
        Jobserver {
            pipe,
            spare,
            held: Vec::new(),
        }
    }

    /// Takes a job if one is free now.
    pub fn try_acquire(&mut self) -> bool {
        let mut byte = [0u8];
        match &mut self.pipe {
            Some(pipe) => {
                if !matches!(pipe.read(&mut byte), Ok(1)) {
                    return false;
                }
            }
            None if self.spare > 0 => self.spare -= 1,
            None => return false,
        }
        self.held.push(byte[0]);
        true
    }

    /// Gives back every job taken.
    pub fn release_all(&mut self) {
        while !self.held.is_empty() {
            self.release();
        }
    }

    fn release(&mut self) {
        let Some(byte) = self.held.pop() else { return };
        match &mut self.pipe {
            // A pipe with room for every job takes the byte at once.
            Some(pipe) => drop(pipe.write(&[byte])),
            None => self.spare += 1,
        }
    }

    /// Runs the jobs in order, each as soon as a job is free, and waits for all
    /// of them. On the first failure the others are stopped, and the failed
    /// job's index comes back with what its compiler said.
    pub fn run(&mut self, jobs: &mut [Job]) -> Result<(), (usize, &'static str)> {
        let result = self.run_all(jobs);
        for job in jobs {
            if let Some(child) = &mut job.child {
                drop(child.kill());
                drop(child.wait());
            }
        }
        self.release_all();
        result
    }

    fn run_all(&mut self, jobs: &mut [Job]) -> Result<(), (usize, &'static str)> {
        // The jobs before `next` have started; `running` of them still run.
        let mut next = 0;
        let mut running = 0;
        loop {
            while next < jobs.len() && (running < 1 + self.held.len() || self.try_acquire()) {
                if let Err(reason) = jobs[next].start() {
                    return Err((next, reason));
                }
                next += 1;
                running += 1;
            }
            if running == 0 {
                return Ok(());
            }
            let all_started = next == jobs.len();
            if all_started {
                while self.held.len() >= running {
                    self.release();
                }
            }
            // Wait for the one job left; else look at each in turn.
            let mut ended = None;
            for (index, job) in jobs[..next].iter_mut().enumerate() {
                let Some(child) = &mut job.child else { continue };
                let succeeded = if running == 1 && all_started {
                    Some(matches!(child.wait(), Ok(status) if status.success()))
                } else {
                    match child.try_wait() {
                        Ok(None) => None,
                        Ok(Some(status)) => Some(status.success()),
                        Err(_) => Some(false),
                    }
                };
                if let Some(succeeded) = succeeded {
                    ended = Some((index, succeeded));
                    break;
                }
            }
            let Some((index, succeeded)) = ended else {
                thread::sleep(Duration::from_millis(5));
                continue;
            };
            jobs[index].child = None;
            running -= 1;
            if !succeeded {
                return Err((index, read_log(jobs[index].log)));
            }
        }
    }
}

/// What a compiler said, from its log.
pub fn read_log(log: &str) -> &'static str {
    match fs::read_to_string(log) {
        Ok(said) => trim_end(said.leak()),
        Err(_) => "",
    }
}
