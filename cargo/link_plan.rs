//! The link plan: what the build found and the link adds, written for the
//! package's linker, which reads it (cargo/linker/link_plan.hpp describes the
//! file and its keys: NUL-terminated keys and values, so that a path may hold
//! any character).

use crate::write_file;

#[derive(Default)]
pub struct LinkPlan {
    bytes: Vec<u8>,
}

impl LinkPlan {
    pub fn add(&mut self, key: &str, value: &[u8]) {
        self.bytes.extend_from_slice(key.as_bytes());
        self.bytes.push(0);
        self.bytes.extend_from_slice(value);
        self.bytes.push(0);
    }

    pub fn write(&self, path: &str) {
        write_file(path, &self.bytes);
    }
}
