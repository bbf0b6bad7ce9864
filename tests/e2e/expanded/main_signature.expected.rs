#[doc = " x"]
#[allow(unused_variables)]
pub(crate) unsafe extern "C" fn run<'a, T: Copy + 'a, const N: usize>(x: &'a [T; N], (a, _): (u8, u8)) -> Option<T>
where
    T: Default,
{
    <::vornic_rt::System>::new().block_on(async move {
        let f = |v: u8| v + a;
        x.first().copied()
    })
}
