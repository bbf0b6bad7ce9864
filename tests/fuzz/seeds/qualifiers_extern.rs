pub(in crate::rt) const async unsafe extern "C" fn entry(argc: i32, argv: *const *const u8, ...) -> i32 { 0 }
