///Encode arbitrary octets as base64.
///
///```rust
///fn main() {
///    let b64 = base64::encode(b"hello world");
///}
///```
#[cfg(any(feature = "alloc", feature = "std", test))]
pub async fn encode<T: AsRef<[u8]>>(input: T) -> String {
    encode_config(input, STANDARD)
}
