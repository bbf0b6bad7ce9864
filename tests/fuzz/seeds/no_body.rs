async fn f(x: u8) -> u8;
