//! Text as the build script handles it: kept until the script ends
//! (`&'static str`, never freed, so that nothing of it is dropped), and cut
//! with byte loops in place of std's string patterns, which keeps the script
//! cheap to compile.

use std::io;

/// `text`, kept until the script ends.
pub fn leak(text: String) -> &'static str {
    text.leak()
}

/// What separates words: ASCII whitespace, as the `cc` crate splits flags.
const SPACE: &[u8] = b" \t\n\r\x0b\x0c";

/// The pieces of `text` between the bytes of `separators`; with `words`, the
/// empty ones left out.
pub fn split(text: &'static str, separators: &[u8], words: bool) -> &'static [&'static str] {
    let bytes = text.as_bytes();
    let mut pieces = Vec::new();
    let mut start = 0;
    for end in 0..=bytes.len() {
        if end == bytes.len() || separators.contains(&bytes[end]) {
            if !words || end > start {
                pieces.push(&text[start..end]);
            }
            start = end + 1;
        }
    }
    pieces.leak()
}

/// The words of `text`, separated by ASCII whitespace.
pub fn words(text: &'static str) -> &'static [&'static str] {
    split(text, SPACE, true)
}

/// The lines of `text`, each without its `\r\n` or `\n`.
pub fn lines(text: &'static str) -> &'static [&'static str] {
    let mut lines = split(text, b"\n", false);
    if let [rest @ .., ""] = lines {
        lines = rest;
    }
    let mut stripped = Vec::new();
    for line in lines {
        match line.as_bytes().last() {
            Some(b'\r') => stripped.push(&line[..line.len() - 1]),
            _ => stripped.push(line),
        }
    }
    stripped.leak()
}

/// `text` without ASCII whitespace at its end.
pub fn trim_end(text: &'static str) -> &'static str {
    let mut end = text.len();
    while end > 0 && SPACE.contains(&text.as_bytes()[end - 1]) {
        end -= 1;
    }
    &text[..end]
}

/// `text` without ASCII whitespace at either end.
pub fn trim(text: &'static str) -> &'static str {
    let text = trim_end(text);
    let mut start = 0;
    while start < text.len() && SPACE.contains(&text.as_bytes()[start]) {
        start += 1;
    }
    &text[start..]
}

/// What `bytes` say, as text.
pub fn text(bytes: &[u8]) -> &'static str {
    leak(String::from_utf8_lossy(bytes).into_owned())
}

/// The concatenation of `parts` (in place of `format!`, which costs the
/// script's compile several times as much at each place it is used).
pub fn cat(parts: &[&str]) -> &'static str {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    leak(text)
}

/// What `error` says, such as `No such file or directory (os error 2)`.
pub fn said(error: &io::Error) -> &'static str {
    leak(error.to_string())
}

/// `number` in decimal digits.
pub fn decimal(mut number: u64) -> &'static str {
    let mut digits = Vec::new();
    loop {
        digits.push(b'0' + (number % 10) as u8);
        number /= 10;
        if number == 0 {
            break;
        }
    }
    digits.reverse();
    text(&digits)
}

/// Whether `word` is one of `list`.
pub fn is_one_of(word: &str, list: &[&str]) -> bool {
    for item in list {
        if *item == word {
            return true;
        }
    }
    false
}
