// The `system` string becomes the path the body calls; the last one wins,
// any ASCII case of the key is accepted, and every pair of angle brackets
// prints its lifetimes first.
#[vornic_rt::main(system = "ignored::Rt", SYSTEM = "crate::rt::Rt")]
async fn a() {}

#[vornic_rt::main(System = r"::my_rt::Rt",)]
async fn b() {}

#[vornic_rt::main(system = "my\x5frt::Gen<T, 'x, m::D<u8, 'y>>")]
async fn c() {}

#[vornic_rt::main(system = "a::B::<C>")]
async fn d() -> u8 { 1 }
