# The plug-in under rust-analyzer's proc-macro server of the same toolchain
# (ra_srv_test.py); reported skipped if the toolchain ships no server.
# toolchain/toolchain.cmake registers the same test for each toolchain of the matrix.
add_test(NAME ide
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/ra_srv_test.py
    --plugin $<TARGET_FILE:vornic_macros>
    --rustc ${VORNIC_RUSTC})
set_tests_properties(ide PROPERTIES TIMEOUT 300 LABELS ide
  SKIP_REGULAR_EXPRESSION "skipped: this toolchain ships no proc-macro server")

# A real rust-analyzer (Debian's rust-web-analyzer, /usr/bin/rust-analyzer)
# over LSP on a user crate, with the cargo of VORNIC_RUSTC's toolchain and so
# that toolchain's own proc-macro server (lsp_test.py); skipped without it.
execute_process(COMMAND ${VORNIC_RUSTC} --print sysroot
  OUTPUT_VARIABLE _vornic_sysroot OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(_vornic_lsp_cargo "")
if(EXISTS "${_vornic_sysroot}/bin/cargo")
  set(_vornic_lsp_cargo --cargo ${_vornic_sysroot}/bin/cargo)
endif()
add_test(NAME ide.lsp
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/lsp_test.py --source-dir ${CMAKE_SOURCE_DIR} ${_vornic_lsp_cargo})
set_tests_properties(ide.lsp PROPERTIES TIMEOUT 400 LABELS ide SKIP_RETURN_CODE 77)
