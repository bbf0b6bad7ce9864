// Not Rust: a return arrow without a type. The parser must refuse it, and
// outside a macro call a refusal is a failure.
fn missing_type() -> {}
