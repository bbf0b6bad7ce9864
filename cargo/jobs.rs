//! Compilers run side by side, never more at once than cargo allows.
//!
//! cargo hands a build script one job, the one it runs in, and a jobserver
//! for more: a pipe (`--jobserver-auth=R,W` in CARGO_MAKEFLAGS, the file
//! descriptors) or a named pipe (`fifo:PATH`) that holds one byte for every
//! other job it allows. A byte read is a job taken; it is written back when
//! that job ends. The pipe is opened anew, non-blocking, so that waiting for a
//! byte never stops the script from seeing a compiler end.

use std::env;
use std::fs::{self, File, OpenOptions};
use std::io::{ErrorKind, Read, Write};
use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
use std::path::PathBuf;
use std::process::{Child, Command, ExitStatus, Stdio};
use std::thread;
use std::time::Duration;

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
    pub what: String,
    pub command: Command,
    pub log: PathBuf,
}

/// A job that failed: what it builds and why.
pub struct Failure {
    pub what: String,
    pub reason: String,
}

/// The jobs cargo allows beyond the one this script runs in.
pub struct Jobserver {
    pipe: Option<File>,
    /// Without a jobserver, the jobs NUM_JOBS allows beyond the first.
    spare: usize,
    /// The bytes taken from the pipe, to be written back.
    held: Vec<u8>,
}

impl Jobserver {
    /// cargo's jobserver; without one, as many jobs as NUM_JOBS says.
    pub fn from_cargo() -> Jobserver {
        let flags = env::var("CARGO_MAKEFLAGS").unwrap_or_default();
        let auth = flags
            .split_whitespace()
            .rev()
            .find_map(|w| w.strip_prefix("--jobserver-auth="));
        let auth = auth.or_else(|| {
            flags
                .split_whitespace()
                .rev()
                .find_map(|w| w.strip_prefix("--jobserver-fds="))
        });
        let pipe = auth.and_then(|auth| {
            let path = match auth.strip_prefix("fifo:") {
                Some(path) => PathBuf::from(path),
                None => PathBuf::from(format!("/proc/self/fd/{}", auth.split(',').next()?)),
            };
            // Only a pipe: a descriptor cargo did not pass on may be another file.
            if !fs::metadata(&path).ok()?.file_type().is_fifo() {
                return None;
            }
            OpenOptions::new()
                .read(true)
                .write(true)
                .custom_flags(O_NONBLOCK)
                .open(path)
                .ok()
        });
        let jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(1usize);
        Jobserver {
            spare: if pipe.is_some() { 0 } else { jobs.saturating_sub(1) },
            pipe,
            held: Vec::new(),
        }
    }

    fn try_acquire(&mut self) -> bool {
        let Some(pipe) = &mut self.pipe else {
            if self.spare == 0 {
                return false;
            }
            self.spare -= 1;
            self.held.push(0);
            return true;
        };
        let mut byte = [0u8];
        loop {
            match pipe.read(&mut byte) {
                Ok(1) => {
                    self.held.push(byte[0]);
                    return true;
                }
                Err(e) if e.kind() == ErrorKind::Interrupted => continue,
                _ => return false,
            }
        }
    }

    fn release(&mut self) {
        let Some(byte) = self.held.pop() else { return };
        match &mut self.pipe {
            // A pipe with room for every job takes the byte at once.
            Some(pipe) => drop(pipe.write_all(&[byte])),
            None => self.spare += 1,
        }
    }

    /// Runs the jobs in order, each as soon as a job is free, and waits for all
    /// of them. On the first failure the others are stopped.
    pub fn run(&mut self, jobs: Vec<Job>) -> Result<(), Failure> {
        let mut pending = jobs.into_iter().peekable();
        let mut running: Vec<(Child, Job)> = Vec::new();
        let result = 'run: loop {
            while pending.peek().is_some() && (running.len() < 1 + self.held.len() || self.try_acquire()) {
                let job = pending.next().unwrap_or_else(|| unreachable!());
                match start(job) {
                    Ok(started) => running.push(started),
                    Err(failure) => break 'run Err(failure),
                }
            }
            if running.is_empty() {
                break Ok(());
            }
            if pending.peek().is_none() {
                while self.held.len() + 1 > running.len() {
                    self.release();
                }
            }
            let Some((index, status)) = next_to_end(&mut running, pending.peek().is_some()) else {
                continue;
            };
            let (_, job) = running.swap_remove(index);
            if !status.success() {
                break Err(Failure {
                    what: job.what,
                    reason: read_log(&job.log),
                });
            }
        };
        for (mut child, _) in running {
            let _ = child.kill();
            let _ = child.wait();
        }
        while !self.held.is_empty() {
            self.release();
        }
        result
    }
}

fn start(mut job: Job) -> Result<(Child, Job), Failure> {
    let log = File::create(&job.log).map_err(|e| Failure {
        what: job.what.clone(),
        reason: format!("cannot write {}: {e}", job.log.display()),
    })?;
    match job
        .command
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(log)
        .spawn()
    {
        Ok(child) => Ok((child, job)),
        Err(e) => Err(Failure {
            what: job.what.clone(),
            reason: format!("cannot run the compiler: {e}"),
        }),
    }
}

/// The next job to end and how it ended. Waits for it when it is the only one
/// and none is pending; else looks once, after a short sleep.
fn next_to_end(running: &mut [(Child, Job)], more_pending: bool) -> Option<(usize, ExitStatus)> {
    if running.len() == 1 && !more_pending {
        let status = running[0].0.wait().unwrap_or_else(|_| failed_status());
        return Some((0, status));
    }
    for (index, (child, _)) in running.iter_mut().enumerate() {
        match child.try_wait() {
            Ok(Some(status)) => return Some((index, status)),
            Ok(None) => {}
            Err(_) => return Some((index, failed_status())),
        }
    }
    thread::sleep(Duration::from_millis(5));
    None
}

fn failed_status() -> ExitStatus {
    std::os::unix::process::ExitStatusExt::from_raw(1 << 8)
}

/// What a compiler said, from its log.
pub fn read_log(log: &std::path::Path) -> String {
    fs::read_to_string(log).unwrap_or_default().trim_end().to_string()
}
