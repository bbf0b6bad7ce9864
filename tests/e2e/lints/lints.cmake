# The user's lints with and without the attribute, measured with the
# toolchain's clippy-driver; the README's table must equal the measured one.
# Skipped (77) where the toolchain has no clippy.
add_test(NAME e2e_lints
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/lint_table.py
    --plugin $<TARGET_FILE:vornic_macros>
    --rustc ${VORNIC_RUSTC}
    --source-dir ${CMAKE_SOURCE_DIR}
    --check ${CMAKE_SOURCE_DIR}/README.md)
set_tests_properties(e2e_lints PROPERTIES TIMEOUT 600 LABELS e2e SKIP_RETURN_CODE 77)
