//@ mode: test
//@ edition: 2018
//@ rustc-flags: -D warnings
//@ passed: references

// In a 2018 crate, `array.into_iter()` still goes through the reference and
// yields references, as 2018 has it; 2021 would yield the values, and the
// `Vec<&u8>` below would not compile.

#[vornic_rt::test]
#[allow(array_into_iter)]
async fn references() {
    let array = [1u8, 2];
    let refs: Vec<&u8> = array.into_iter().collect();
    assert_eq!(refs, [&1, &2]);
}
