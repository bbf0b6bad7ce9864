# The in-process tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and libFuzzer targets beside them.
#
# The main build configures a second build tree, ${CMAKE_BINARY_DIR}/sanitized,
# with clang and the sanitizers at -O1, and builds there only the unit tests
# and the fuzz targets (as part of ALL). Its tests are registered here, in the
# main tree: the sanitized unit tests, a short run of each fuzz target from
# the seeds in seeds/, and a check that the fuzz checks catch planted faults.
# Without clang and its runtimes they are registered as skipped.
#
#   -DVORNIC_SANITIZERS=AUTO|ON|OFF    ON fails the configure without clang
#   -DVORNIC_FUZZ_SECONDS=20           length of each short fuzz run
#
# The tests that load the library into rustc stay on the main build.

set(_vornic_fuzz_targets fuzz_expand fuzz_expand_failing fuzz_lex)

if(VORNIC_SANITIZED_TREE)
  # ---- Inside the sanitized tree ------------------------------------------------
  # The library's unresolved sanitizer symbols are the executable's to define.
  get_target_property(_vornic_link_options vornic_macros LINK_OPTIONS)
  list(REMOVE_ITEM _vornic_link_options -Wl,-z,defs LINKER:-zdefs)
  set_property(TARGET vornic_macros PROPERTY LINK_OPTIONS "${_vornic_link_options}")

  # One compiled test host, the costliest file here, serves the unit tests too.
  set(_vornic_test_host ${CMAKE_SOURCE_DIR}/tests/host/test_host.cpp)
  add_library(vornic_fuzz_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/call_checks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/expand_driver.cpp
    ${_vornic_test_host})
  target_include_directories(vornic_fuzz_support PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vornic_fuzz_support PUBLIC vornic_lib)
  # Coverage guides the fuzzer through the plug-in's code, not through the
  # harness's: the harness is left uninstrumented, and runs faster so.
  target_compile_options(vornic_fuzz_support PRIVATE -fno-sanitize=fuzzer-no-link)
  # The unit tests' own files only drive the code under test, which is built
  # at -O1: -O0 compiles them at less than half the cost.
  target_compile_options(unit_tests PRIVATE -O0)
  get_target_property(_vornic_unit_sources unit_tests SOURCES)
  list(REMOVE_ITEM _vornic_unit_sources ${_vornic_test_host})
  set_property(TARGET unit_tests PROPERTY SOURCES ${_vornic_unit_sources})
  target_link_libraries(unit_tests PRIVATE vornic_fuzz_support)

  foreach(target ${_vornic_fuzz_targets})
    add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
    target_link_libraries(${target} PRIVATE vornic_fuzz_support)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
  return()
endif()

# ---- In the main tree -------------------------------------------------------------
set(VORNIC_SANITIZERS AUTO CACHE STRING
  "Sanitized unit tests and fuzz targets with clang: AUTO (when clang and its runtimes work), ON, OFF")
set(VORNIC_FUZZ_SECONDS 20 CACHE STRING "Seconds of each short fuzz run in the tests")

set(_vornic_san_dir ${CMAKE_BINARY_DIR}/sanitized)
set(_vornic_san_problem "")
if(VORNIC_SANITIZERS STREQUAL "OFF")
  set(_vornic_san_problem "VORNIC_SANITIZERS is OFF")
else()
  find_program(VORNIC_CLANG NAMES clang-14 clang)
  find_program(VORNIC_CLANGXX NAMES clang++-14 clang++)
  if(NOT VORNIC_CLANG OR NOT VORNIC_CLANGXX)
    set(_vornic_san_problem "clang not found (tools/setup-deps.sh installs clang-14 as root)")
  else()
    # The runtimes: a fuzz target under both sanitizers must link.
    set(_vornic_probe ${CMAKE_BINARY_DIR}/CMakeFiles/sanitizer-probe)
    file(MAKE_DIRECTORY ${_vornic_probe})
    file(WRITE ${_vornic_probe}/probe.cpp
      "#include <cstddef>\n#include <cstdint>\n"
      "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    execute_process(
      COMMAND ${VORNIC_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
      WORKING_DIRECTORY ${_vornic_probe}
      RESULT_VARIABLE _vornic_probe_rc OUTPUT_QUIET ERROR_VARIABLE _vornic_probe_err)
    if(NOT _vornic_probe_rc EQUAL 0)
      string(REGEX REPLACE "\n.*" "" _vornic_probe_err "${_vornic_probe_err}")
      set(_vornic_san_problem
        "${VORNIC_CLANGXX} cannot link a fuzz target under ASan+UBSan (tools/setup-deps.sh installs libclang-rt-14-dev as root): ${_vornic_probe_err}")
    endif()
  endif()
endif()

# The sanitized unit tests run in shards, side by side.
set(_vornic_san_shards 4)
set(_vornic_san_tests fuzz.expand fuzz.expand_failing fuzz.lex)
math(EXPR _vornic_last_shard "${_vornic_san_shards} - 1")
foreach(shard RANGE ${_vornic_last_shard})
  list(APPEND _vornic_san_tests sanitized.unit_tests.${shard})
endforeach()
# Each planted fault (VORNIC_FUZZ_FAULT) and what the checks must say of it.
set(_vornic_fuzz_faults
  "leak=streams left alive"
  "release-twice=used after it was released"
  "lose-token=is missing|differs from|neither a compile_error"
  "panic=although no host request failed"
  "swallow-failure=a success although the host failed")
foreach(fault ${_vornic_fuzz_faults})
  string(REGEX MATCH "^[^=]*" name "${fault}")
  list(APPEND _vornic_san_tests fuzz.checks.${name})
endforeach()

if(_vornic_san_problem)
  if(VORNIC_SANITIZERS STREQUAL "ON")
    message(FATAL_ERROR "vornic_macros: VORNIC_SANITIZERS is ON but ${_vornic_san_problem}")
  endif()
  message(STATUS "vornic_macros: no sanitized build: ${_vornic_san_problem}")
  foreach(test ${_vornic_san_tests})
    add_test(NAME ${test} COMMAND sh -c "echo \"skipped: $1\"; exit 77" sh "${_vornic_san_problem}")
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77 LABELS sanitized)
  endforeach()
  return()
endif()
message(STATUS "vornic_macros: sanitized unit tests and fuzz targets with ${VORNIC_CLANGXX} -> ${_vornic_san_dir}")

# The sanitized tree: the same sources, only the targets above built. It
# shares the outer make's job server where it can; BUILD_ALWAYS lets it see
# source changes (a no-op when nothing changed).
include(ExternalProject)
set(_vornic_san_targets unit_tests ${_vornic_fuzz_targets})
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(_vornic_san_build "$(MAKE)" ${_vornic_san_targets})
else()
  set(_vornic_san_build ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${_vornic_san_targets})
endif()
set(_vornic_san_flags "-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(_vornic_san_opt "-O1 -gline-tables-only")
set(_vornic_san_products ${_vornic_san_dir}/tests/unit_tests)
foreach(target ${_vornic_fuzz_targets})
  list(APPEND _vornic_san_products ${_vornic_san_dir}/tests/${target})
endforeach()
ExternalProject_Add(vornic_sanitized
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${_vornic_san_dir}
  PREFIX ${_vornic_san_dir}/external
  CMAKE_CACHE_ARGS
    -DVORNIC_SANITIZED_TREE:BOOL=ON
    -DVORNIC_RUSTC:STRING=${VORNIC_RUSTC}
    -DVORNIC_BUILD_TESTS:BOOL=ON
    -DVORNIC_BUILD_BENCH:BOOL=OFF
    -DCMAKE_C_COMPILER:FILEPATH=${VORNIC_CLANG}
    -DCMAKE_CXX_COMPILER:FILEPATH=${VORNIC_CLANGXX}
    -DCMAKE_BUILD_TYPE:STRING=Sanitized
    -DCMAKE_C_FLAGS_SANITIZED:STRING=${_vornic_san_opt}
    -DCMAKE_CXX_FLAGS_SANITIZED:STRING=${_vornic_san_opt}
    -DCMAKE_C_FLAGS:STRING=${_vornic_san_flags}
    -DCMAKE_CXX_FLAGS:STRING=${_vornic_san_flags}
    -DCMAKE_EXE_LINKER_FLAGS:STRING=-fsanitize=address,undefined
    -DCMAKE_SHARED_LINKER_FLAGS:STRING=-fsanitize=address,undefined
  BUILD_COMMAND ${_vornic_san_build}
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${_vornic_san_products}
  INSTALL_COMMAND ""
  TEST_COMMAND "")

set(_vornic_san_env
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:check_initialization_order=1"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

foreach(shard RANGE ${_vornic_last_shard})
  add_test(NAME sanitized.unit_tests.${shard} COMMAND ${_vornic_san_dir}/tests/unit_tests)
  set_tests_properties(sanitized.unit_tests.${shard} PROPERTIES
    ENVIRONMENT "${_vornic_san_env};GTEST_TOTAL_SHARDS=${_vornic_san_shards};GTEST_SHARD_INDEX=${shard}"
    TIMEOUT 300 LABELS sanitized COST 100)
endforeach()

set(_vornic_fuzz_run bash ${CMAKE_CURRENT_LIST_DIR}/run-fuzz.sh)
foreach(target ${_vornic_fuzz_targets})
  string(REPLACE "fuzz_" "fuzz." test ${target})
  set(seconds ${VORNIC_FUZZ_SECONDS})
  if(target STREQUAL "fuzz_lex")
    math(EXPR seconds "${seconds} / 2")
  endif()
  add_test(NAME ${test}
    COMMAND ${_vornic_fuzz_run} ${_vornic_san_dir}/tests/${target} ${seconds} ${CMAKE_BINARY_DIR}/fuzz/${target})
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${_vornic_san_env}" TIMEOUT 300
    LABELS "sanitized;fuzz" COST 1000)
endforeach()

# Each planted fault must make the checks fail, with the right complaint.
foreach(fault ${_vornic_fuzz_faults})
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${fault}")
  set(name ${CMAKE_MATCH_1})
  set(expected ${CMAKE_MATCH_2})
  set(target fuzz_expand)
  set(seed main_generic.rs)
  if(name STREQUAL "swallow-failure")
    set(target fuzz_expand_failing)
    set(seed fail_first_request.bin)
  endif()
  add_test(NAME fuzz.checks.${name}
    COMMAND ${_vornic_san_dir}/tests/${target} ${CMAKE_CURRENT_LIST_DIR}/seeds/${seed})
  set_tests_properties(fuzz.checks.${name} PROPERTIES
    ENVIRONMENT "${_vornic_san_env};VORNIC_FUZZ_FAULT=${name}"
    PASS_REGULAR_EXPRESSION "${expected}"
    TIMEOUT 60 LABELS "sanitized;fuzz")
endforeach()
