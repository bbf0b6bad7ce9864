//! Compilers run side by side, never more at once than cargo allows.
//!
//! cargo hands a build script one job, the one it runs in, and a jobserver
//! for more: a pipe (`--jobserver-auth=R,W` in CARGO_MAKEFLAGS, the file
//! descriptors) or a named pipe (`fifo:PATH`) that holds one byte for every
//! other job it allows. A byte read is a job taken; it is written back when
//! that job ends. The pipe is opened anew, non-blocking, so that waiting for a
//! byte never keeps the script from seeing a compiler end.

use std::env;
use std::fs::{self, File, OpenOptions};
use std::io::{Read, Write};
use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};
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

/// The jobs cargo allows beyond the one this script runs in.
pub struct Jobserver {
    pipe: Option<File>,
    /// Without a jobserver, the jobs NUM_JOBS allows beyond the first.
    spare: usize,
    /// The bytes taken from the pipe, to be written back.
    held: Vec<u8>,
}

/// Where cargo's jobserver is, from CARGO_MAKEFLAGS.
fn jobserver_path(flags: &str) -> Option<PathBuf> {
    let mut auth = None;
    let mut fds = None;
    for word in flags.split(' ') {
        if let Some(value) = word.strip_prefix("--jobserver-auth=") {
            auth = Some(value);
        } else if let Some(value) = word.strip_prefix("--jobserver-fds=") {
            fds = Some(value);
        }
    }
    let value = auth.or(fds)?;
    if let Some(path) = value.strip_prefix("fifo:") {
        return Some(PathBuf::from(path));
    }
    let (read, _) = value.split_once(',')?;
    Some(PathBuf::from(format!("/proc/self/fd/{read}")))
}

fn open_pipe(path: &Path) -> Option<File> {
    // Only a pipe: a descriptor cargo did not pass on may be another file.
    if !fs::metadata(path).ok()?.file_type().is_fifo() {
        return None;
    }
    OpenOptions::new()
        .read(true)
        .write(true)
        .custom_flags(O_NONBLOCK)
        .open(path)
        .ok()
}

impl Jobserver {
    /// cargo's jobserver; without one, as many jobs as NUM_JOBS says.
    pub fn from_cargo() -> Jobserver {
        let flags = env::var("CARGO_MAKEFLAGS").unwrap_or_default();
        let pipe = match jobserver_path(&flags) {
            Some(path) => open_pipe(&path),
            None => None,
        };
        let mut spare = 0;
        if pipe.is_none() {
            let jobs: usize = env::var("NUM_JOBS").unwrap_or_default().parse().unwrap_or(1);
            spare = jobs.saturating_sub(1);
        }
        Jobserver {
            pipe,
            spare,
            held: Vec::new(),
        }
    }

    fn try_acquire(&mut self) -> bool {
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
    /// job's `what` comes back with what its compiler said.
    pub fn run(&mut self, mut jobs: Vec<Job>) -> Result<(), (String, String)> {
        jobs.reverse();
        let mut running: Vec<(Child, Job)> = Vec::new();
        let result = self.run_pending(&mut jobs, &mut running);
        for (child, _) in &mut running {
            drop(child.kill());
            drop(child.wait());
        }
        while !self.held.is_empty() {
            self.release();
        }
        result
    }

    fn run_pending(&mut self, pending: &mut Vec<Job>, running: &mut Vec<(Child, Job)>) -> Result<(), (String, String)> {
        loop {
            while !pending.is_empty() && (running.len() < 1 + self.held.len() || self.try_acquire()) {
                let Some(mut job) = pending.pop() else { break };
                match start(&mut job) {
                    Ok(child) => running.push((child, job)),
                    Err(reason) => return Err((job.what, reason)),
                }
            }
            if running.is_empty() {
                return Ok(());
            }
            if pending.is_empty() {
                while self.held.len() >= running.len() {
                    self.release();
                }
            }
            // Wait for the one job left; else look at each in turn.
            let mut ended = None;
            if running.len() == 1 && pending.is_empty() {
                ended = Some((0, running[0].0.wait().map(|s| s.success())));
            } else {
                for (index, (child, _)) in running.iter_mut().enumerate() {
                    match child.try_wait() {
                        Ok(None) => {}
                        status => {
                            ended = Some((index, status.map(|s| s.is_some_and(|s| s.success()))));
                            break;
                        }
                    }
                }
            }
            let Some((index, succeeded)) = ended else {
                thread::sleep(Duration::from_millis(5));
                continue;
            };
            let (_, job) = running.swap_remove(index);
            if !matches!(succeeded, Ok(true)) {
                return Err((job.what, read_log(&job.log)));
            }
        }
    }
}

fn start(job: &mut Job) -> Result<Child, String> {
    let log = match File::create(&job.log) {
        Ok(log) => log,
        Err(e) => return Err(format!("cannot write {}: {e}", job.log.display())),
    };
    match job
        .command
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(log)
        .spawn()
    {
        Ok(child) => Ok(child),
        Err(e) => Err(format!("cannot run it: {e}")),
    }
}

/// What a compiler said, from its log.
pub fn read_log(log: &Path) -> String {
    let mut said = fs::read_to_string(log).unwrap_or_default();
    said.truncate(said.trim_end().len());
    said
}
