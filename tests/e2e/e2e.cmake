# End-to-end tests: real Rust programs compiled by VORNIC_RUSTC through the
# built plug-in (run_e2e.py, cases under cases/), and the plug-in under cargo
# (cargo_e2e.py, examples/hello built offline, both with the library built
# here and with the one examples/vornic_rt's build script builds itself).
add_test(NAME e2e
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/run_e2e.py
    --plugin $<TARGET_FILE:vornic_macros>
    --rustc ${VORNIC_RUSTC}
    --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(e2e PROPERTIES TIMEOUT 900 LABELS e2e)

find_program(VORNIC_CARGO cargo)
if(VORNIC_CARGO)
  add_test(NAME e2e_cargo
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/cargo_e2e.py
      --plugin $<TARGET_FILE:vornic_macros>
      --rustc ${VORNIC_RUSTC}
      --source-dir ${CMAKE_SOURCE_DIR})
  # Runs cargo in examples/: keep two of these from sharing the workspace.
  set_tests_properties(e2e_cargo PROPERTIES TIMEOUT 1800 LABELS e2e RESOURCE_LOCK vornic_examples_cargo)
else()
  message(STATUS "vornic_macros: cargo not found, skipping the cargo end-to-end test")
endif()
