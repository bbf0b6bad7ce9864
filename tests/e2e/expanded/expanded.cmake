# Successful expansions, pretty-printed by rustc next to the hand-written
# code they should equal.
add_test(NAME e2e_expanded
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/run_expanded.py
    --plugin $<TARGET_FILE:vornic_macros>
    --rustc ${VORNIC_RUSTC}
    --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e_expanded PROPERTIES TIMEOUT 600 LABELS e2e)
