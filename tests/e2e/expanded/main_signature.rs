// The whole signature stays, less `async`; the body's inner attribute moves
// in front as an outer one; lifetimes are printed first.
#[doc = " x"]
#[vornic_rt::main]
pub(crate) async unsafe extern "C" fn run<T: Copy + 'a, 'a, const N: usize>(x: &'a [T; N], (a, _): (u8, u8)) -> Option<T>
where
    T: Default,
{
    #![allow(unused_variables)]
    let f = |v: u8| v + a;
    x.first().copied()
}
