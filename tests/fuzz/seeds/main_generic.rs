#[doc = " Runs the job."]
pub async unsafe fn run<'a, T: Copy + 'a>(x: &'a T) -> T
where
    T: Send,
{
    #![allow(dead_code)]
    *x
}
