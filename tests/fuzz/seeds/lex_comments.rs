//! Inner doc, "quoted" and r#"raw"#
/** Outer block doc /* nested */ still */
/* plain /* nested */ comment */ fn f() -> f32 {
    let x = 1.0e+5f32 + 0b1010_u8 as f32 + 1_000.;
    let y = 'a'; let z = '\''; let w = b'\x7f'; let v = br#"\"#;
    x // trailing
}
