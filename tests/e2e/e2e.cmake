# End-to-end tests: real Rust programs compiled by VORNIC_RUSTC through the
# built plug-in (run_e2e.py, cases under cases/). The plug-in under cargo is
# tests/package/.
add_test(NAME e2e
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/run_e2e.py
    --plugin $<TARGET_FILE:vornic_macros>
    --rustc ${VORNIC_RUSTC}
    --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e PROPERTIES TIMEOUT 900 LABELS e2e)

include(${CMAKE_CURRENT_LIST_DIR}/lints/lints.cmake)
