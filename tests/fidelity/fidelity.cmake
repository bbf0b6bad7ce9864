# Round trip of the function items in a large body of real-world Rust (the
# crate sources Debian ships, see corpus.txt) through the parser and printers.
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/tests/host/test_host.cpp)
  # The in-process host is what the items are run through: without it there
  # is no test, and that must show as a failure, not a pass.
  add_test(NAME fidelity COMMAND ${CMAKE_COMMAND} -E echo "fidelity: tests/host/test_host.cpp is missing")
  set_tests_properties(fidelity PROPERTIES WILL_FAIL TRUE LABELS fidelity)
  return()
endif()

find_package(Threads REQUIRED)
add_executable(fidelity
  ${CMAKE_CURRENT_LIST_DIR}/fidelity_main.cpp
  ${CMAKE_SOURCE_DIR}/tests/host/test_host.cpp)
target_include_directories(fidelity PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(fidelity PRIVATE vornic_lib Threads::Threads)

# Installs the corpus first when it is missing (as root); exit 77 (skipped)
# when it is missing and cannot be installed. Writes fidelity-report.md in
# the build's tests directory.
add_test(NAME fidelity
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run-fidelity.sh $<TARGET_FILE:fidelity>)
set_tests_properties(fidelity PROPERTIES
  TIMEOUT 900
  SKIP_RETURN_CODE 77
  LABELS fidelity
  RESOURCE_LOCK dpkg)

# The program itself: what it finds and counts in samples/, and that each
# fault the macro can be made to print is reported.
add_test(NAME fidelity_samples
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-samples.sh $<TARGET_FILE:fidelity>)
set_tests_properties(fidelity_samples PROPERTIES TIMEOUT 120 LABELS fidelity)
