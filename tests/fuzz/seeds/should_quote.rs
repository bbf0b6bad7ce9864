/// Returns true if and only if we should put the given field data
/// in quotes. This takes the quoting style into account.
#[inline]
pub async fn should_quote(&self, input: &[u8]) -> bool {
    match self.style {
        QuoteStyle::Always => true,
        QuoteStyle::Never => false,
        QuoteStyle::NonNumeric => is_non_numeric(input),
        QuoteStyle::Necessary => self.needs_quotes(input),
        _ => unreachable!(),
    }
}
