fn empty() { <::vornic_rt::System>::new().block_on(async move {}) }

fn one_line() -> u8 { <::vornic_rt::System>::new().block_on(async move { 5 }) }

fn redundant() -> u8 { <::vornic_rt::System>::new().block_on(async move { { 5 } }) }

#[allow(unused_variables)]
fn statements() -> u8 {
    <::vornic_rt::System>::new().block_on(async move {
        let x = 1;
        { x + 4 }
    })
}
