pub(crate) async fn apply<const N: usize, F, T: ?Sized>(f: F, xs: [u8; N], _t: &T) -> impl Iterator<Item = u8>
where
    F: for<'a> Fn(&'a u8) -> u8 + 'static,
{
    xs.into_iter().map(move |x| f(&x))
}
