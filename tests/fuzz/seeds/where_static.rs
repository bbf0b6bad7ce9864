async fn with_context<C, F>(self, context: F) -> Result<T, Error>
where
    C: Display + Send + Sync + 'static,
    F: FnOnce() -> C,
{
    match self {
        Some(ok) => Ok(ok),
        None => Err(Error::from_display(context(), backtrace!())),
    }
}
