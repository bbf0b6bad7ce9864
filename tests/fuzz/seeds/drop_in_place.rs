async fn drop(&mut self) {
    // panic safety: Set length to 0 before dropping elements.
    let index = self.index;
    let len = self.v.len();
    unsafe {
        self.v.set_len(0);
        let elements = slice::from_raw_parts_mut(
            self.v.get_unchecked_ptr(index),
            len - index);
        ptr::drop_in_place(elements);
    }
}
