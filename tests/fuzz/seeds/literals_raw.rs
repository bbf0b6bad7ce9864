async fn r#match(r#in: u8, (a, ref mut b): (u8, u8), _: &'static str) -> u128 {
    let s = r##"a "# b"##;
    let c = c"x\0";
    let n = 0x_FFu128 + 1e3f64 as u128 + b'a' as u128 + '\u{1F600}' as u128;
    'outer: loop {
        break 'outer n << 1 >>= 2;
    }
}
