// The body's own braces are the `async` block's: nothing is put around
// them, whatever the body holds; braces the user wrote inside it stay, and
// a body that opens with inner attributes loses them to the front.
#[vornic_rt::main]
async fn empty() {}

#[vornic_rt::main]
async fn one_line() -> u8 { 5 }

#[vornic_rt::main]
async fn redundant() -> u8 { { 5 } }

#[vornic_rt::main]
async fn statements() -> u8 {
    #![allow(unused_variables)]
    let x = 1;
    { x + 4 }
}
