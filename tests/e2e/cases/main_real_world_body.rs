//@ mode: run
//@ rustc-flags: -D warnings
//@ stdout: sum 6, product 24
//@ stdout: parsed [1, 2, 3]
//@ stdout: parse error: invalid digit found in string
//@ stdout: doubled Ok(42), Err("cannot parse \"x\"")
//@ stdout: labelled break at 3 * 7
//@ stdout: counted 10 in 'count
//@ stdout: classes: zero neg small big
//@ stdout: table {"a": [Some(Ok(1)), None], "b": [Some(Err("bad"))]}
//@ stdout: turbofish 5 [1, 4, 9] 0
//@ stdout: longest "world!", Point { x: 1, y: -2 } r#"raw"# [104, 105] '\''
//@ stdout: async block 99
//@ stdout: let-else 8
//@ stdout: all checks passed
//@ editions: 2021 2024

// A body in everyday Rust: the expansion has to carry it through unchanged.
// It starts with an inner attribute: the unused variable below must not warn
// (the case is compiled with -D warnings).

use std::collections::BTreeMap;
use std::fmt::Write as _;

#[vornic_rt::main]
async fn main() {
    #![allow(unused_variables)]
    let never_used = 5;

    // Closures, including one that captures by move.
    let add = |a: i32, b: i32| a + b;
    let factor = 2;
    let mul = move |a: i32, b: i32| -> i32 { a * b * factor / 2 };
    let sum = (1..=3).fold(0, |acc, n| add(acc, n));
    let product = (1..=4).fold(1, |acc, n| mul(acc, n));
    println!("sum {sum}, product {product}");

    // `?` inside an inner function and inside a closure returning Result.
    fn parse_all(items: &[&str]) -> Result<Vec<i32>, std::num::ParseIntError> {
        let mut out = Vec::new();
        for item in items {
            out.push(item.trim().parse::<i32>()?);
        }
        Ok(out)
    }
    println!("parsed {:?}", parse_all(&["1", " 2", "3 "]).unwrap());
    match parse_all(&["4", "five"]) {
        Ok(v) => println!("unexpected {v:?}"),
        Err(e) => println!("parse error: {e}"),
    }
    let doubled = |s: &str| -> Result<u32, String> {
        let n: u32 = s.parse().map_err(|_| format!("cannot parse {s:?}"))?;
        Ok(n * 2)
    };
    println!("doubled {:?}, {:?}", doubled("21"), doubled("x"));

    // Labelled loops and a labelled block.
    let mut found = (0, 0);
    'outer: for i in 1..10 {
        for j in 1..10 {
            if i * j == 21 {
                found = (i, j);
                break 'outer;
            }
        }
    }
    println!("labelled break at {} * {}", found.0, found.1);
    let mut n = 0;
    let counted = 'count: {
        loop {
            n += 1;
            if n == 10 {
                break 'count n;
            }
        }
    };
    println!("counted {counted} in 'count");

    // Match with guards, ranges and bindings.
    let classes: Vec<&str> = [0i64, -5, 3, 1000]
        .iter()
        .map(|&v| match v {
            0 => "zero",
            i64::MIN..=-1 => "neg",
            x if x < 10 => "small",
            _big @ 10.. => "big",
            _ => unreachable!("{v}"),
        })
        .collect();
    println!("classes: {}", classes.join(" "));

    // Nested generics, closing several angle brackets at once.
    let mut table: BTreeMap<String, Vec<Option<Result<u8, String>>>> = BTreeMap::new();
    table.entry("a".to_string()).or_default().push(Some(Ok(1)));
    table.entry("a".to_string()).or_default().push(None);
    table.insert("b".into(), vec![Some(Err("bad".to_owned()))]);
    println!("table {table:?}");

    // Turbofish in several positions.
    let five = "5".parse::<u64>().unwrap();
    let squares = (1..=3).map(|x: i32| x.pow(2)).collect::<Vec<_>>();
    let empty = Vec::<u8>::with_capacity(4);
    println!("turbofish {five} {squares:?} {}", empty.len());

    // Inner items with lifetimes, derives and impls; assorted literals.
    #[derive(Debug, Clone, Copy, PartialEq)]
    struct Point {
        x: i32,
        y: i32,
    }
    impl Point {
        const ORIGIN: Point = Point { x: 0, y: 0 };
        fn shifted(self, dx: i32, dy: i32) -> Self {
            Point { x: self.x + dx, y: self.y + dy }
        }
    }
    fn longest<'a>(a: &'a str, b: &'a str) -> &'a str {
        if a.len() >= b.len() { a } else { b }
    }
    let p = Point::ORIGIN.shifted(1, -2);
    let mut line = String::new();
    write!(line, "longest {:?}, {:?} {} {:?} {:?}", longest("hello", "world!"), p, r##"r#"raw"#"##, b"hi", '\'').unwrap();
    println!("{line}");

    // Nested async block and awaits.
    let fut = async {
        vornic_rt::yield_now().await;
        99
    };
    println!("async block {}", fut.await);

    // let-else and if-let chains of the stable kind.
    let Some(eight) = Some(8u8) else {
        unreachable!("never");
    };
    if let Some(v) = Some(eight) {
        println!("let-else {v}");
    }

    assert!(matches!(p, Point { x: 1, .. }));
    assert_eq!(squares, vec![1, 4, 9], "squares were {:?}", squares);
    assert_ne!(p, Point::ORIGIN);
    println!("all checks passed");
}
