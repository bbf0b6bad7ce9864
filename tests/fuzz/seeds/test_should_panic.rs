#[test]
#[should_panic(expected = "boom")]
async fn fails() -> Result<(), Box<dyn std::error::Error>> {
    Err("boom".into())
}
