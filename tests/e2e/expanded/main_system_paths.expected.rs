fn a() { <crate::rt::Rt>::new().block_on(async move {}) }

fn b() { <::my_rt::Rt>::new().block_on(async move {}) }

fn c() { <my_rt::Gen<'x, T, m::D<'y, u8>>>::new().block_on(async move {}) }

fn d() -> u8 { <a::B::<C>>::new().block_on(async move { 1 }) }
