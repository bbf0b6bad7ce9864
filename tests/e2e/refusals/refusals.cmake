# Refusal tables: every way the attribute macros refuse their input, and the
# accepted argument forms, each as a small crate compiled by VORNIC_RUSTC
# through the built plug-in (run_refusals.py, cases in *.table beside it).
add_test(NAME e2e_refusals
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/run_refusals.py
    --plugin $<TARGET_FILE:vornic_macros>
    --rustc ${VORNIC_RUSTC}
    --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_refusals PROPERTIES TIMEOUT 900 LABELS e2e)
