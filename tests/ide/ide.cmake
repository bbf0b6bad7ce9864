# The plug-in under rust-analyzer's proc-macro server of the same toolchain
# (ra_srv_test.py); reported skipped if the toolchain ships no server.
# toolchain/toolchain.cmake registers the same test for each toolchain of the matrix.
add_test(NAME ide
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/ra_srv_test.py
    --plugin $<TARGET_FILE:vornic_macros>
    --rustc ${VORNIC_RUSTC})
set_tests_properties(ide PROPERTIES TIMEOUT 300 LABELS ide
  SKIP_REGULAR_EXPRESSION "skipped: this toolchain ships no proc-macro server")
