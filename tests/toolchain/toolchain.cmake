# A second toolchain. The plug-in's metadata only loads in the rustc that
# wrote it, so testing against the other installed toolchain (nightly when
# VORNIC_RUSTC is a stable or beta rustc, stable when it is a nightly) takes
# a second build of the plug-in: it goes to ${CMAKE_BINARY_DIR}/toolchain-<name>
# as part of ALL, and the e2e suite, the IDE test and the docs test are
# registered again with that build and that rustc.
#
#   -DVORNIC_SECOND_RUSTC=            find the other toolchain through rustup (default)
#   -DVORNIC_SECOND_RUSTC=/path/rustc use this rustc
#   -DVORNIC_SECOND_RUSTC=OFF         test VORNIC_RUSTC only
set(VORNIC_SECOND_RUSTC "" CACHE STRING
  "Second rustc to build and test the plug-in for: a path, empty to find the other rustup toolchain, OFF for none")

# Sets <prefix>_OK, _RELEASE, _MINOR, _CHANNEL, _HOST, _SYSROOT and _LABEL
# ("rustc 1.97.0-nightly (nightly)") for a rustc.
function(vornic_toolchain_describe rustc prefix)
  set(${prefix}_OK FALSE PARENT_SCOPE)
  execute_process(COMMAND "${rustc}" -vV
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(${prefix}_ERROR "cannot run '${rustc} -vV': ${rc} ${err}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND "${rustc}" --print sysroot
    OUTPUT_VARIABLE sysroot OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(${prefix}_ERROR "cannot run '${rustc} --print sysroot'" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "release: ([0-9]+)\\.([0-9]+)\\.([0-9]+)([^\n]*)" _ "${out}")
  set(release "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
  set(minor "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
  string(REGEX MATCH "host: ([^\n]+)" _ "${out}")
  set(host "${CMAKE_MATCH_1}")
  set(channel stable)
  foreach(name nightly beta dev)
    if(release MATCHES "-${name}")
      set(channel ${name})
    endif()
  endforeach()
  get_filename_component(sysroot "${sysroot}" REALPATH)
  set(${prefix}_OK TRUE PARENT_SCOPE)
  set(${prefix}_RELEASE "${release}" PARENT_SCOPE)
  set(${prefix}_MINOR "${minor}" PARENT_SCOPE)
  set(${prefix}_CHANNEL "${channel}" PARENT_SCOPE)
  set(${prefix}_HOST "${host}" PARENT_SCOPE)
  set(${prefix}_SYSROOT "${sysroot}" PARENT_SCOPE)
  set(${prefix}_LABEL "rustc ${release} (${channel})" PARENT_SCOPE)
endfunction()

# The rustc of rustup toolchain <toolchain>, as the toolchain's own binary
# (not the proxy), in <out>; empty if rustup or that toolchain is missing.
function(vornic_toolchain_from_rustup toolchain out)
  set(${out} "" PARENT_SCOPE)
  find_program(VORNIC_RUSTUP rustup HINTS "$ENV{CARGO_HOME}/bin" "$ENV{HOME}/.cargo/bin")
  if(NOT VORNIC_RUSTUP)
    return()
  endif()
  execute_process(COMMAND "${VORNIC_RUSTUP}" which --toolchain ${toolchain} rustc
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND EXISTS "${path}")
    set(${out} "${path}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND "${VORNIC_RUSTUP}" run ${toolchain} rustc --print sysroot
    OUTPUT_VARIABLE sysroot OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND EXISTS "${sysroot}/bin/rustc")
    set(${out} "${sysroot}/bin/rustc" PARENT_SCOPE)
  endif()
endfunction()

vornic_toolchain_describe("${VORNIC_RUSTC}" _vornic_tc_main)
if(NOT _vornic_tc_main_OK)
  message(FATAL_ERROR "vornic_macros: ${_vornic_tc_main_ERROR}")
endif()

set(_vornic_tc_second "")
set(_vornic_tc_none_reason "")
if("${VORNIC_SECOND_RUSTC}" STREQUAL "")
  if(_vornic_tc_main_CHANNEL STREQUAL "nightly")
    set(_vornic_tc_wanted stable)
  else()
    set(_vornic_tc_wanted nightly)
  endif()
  vornic_toolchain_from_rustup(${_vornic_tc_wanted} _vornic_tc_second)
  set(_vornic_tc_explicit FALSE)
  if(NOT _vornic_tc_second)
    set(_vornic_tc_none_reason "second toolchain not installed")
  endif()
elseif(VORNIC_SECOND_RUSTC)
  set(_vornic_tc_second "${VORNIC_SECOND_RUSTC}")
  set(_vornic_tc_explicit TRUE)
else()
  set(_vornic_tc_none_reason "second toolchain disabled (VORNIC_SECOND_RUSTC=${VORNIC_SECOND_RUSTC})")
endif()

# The second rustc must be another toolchain, and one the plug-in can serve.
if(_vornic_tc_second)
  vornic_toolchain_describe("${_vornic_tc_second}" _vornic_tc_2)
  set(_vornic_tc_problem "")
  if(NOT _vornic_tc_2_OK)
    set(_vornic_tc_problem "${_vornic_tc_2_ERROR}")
  elseif(_vornic_tc_2_SYSROOT STREQUAL _vornic_tc_main_SYSROOT)
    set(_vornic_tc_problem "${_vornic_tc_second} is the toolchain of VORNIC_RUSTC itself")
  elseif(NOT _vornic_tc_2_MINOR IN_LIST VORNIC_BRIDGE_RELEASES)
    set(_vornic_tc_problem
      "${_vornic_tc_second} is ${_vornic_tc_2_LABEL}; the plug-in speaks the bridge of rustc ${VORNIC_BRIDGE_RELEASES} only")
  elseif(NOT _vornic_tc_2_HOST STREQUAL "x86_64-unknown-linux-gnu")
    set(_vornic_tc_problem "${_vornic_tc_second} is for host ${_vornic_tc_2_HOST} (x86_64-unknown-linux-gnu only)")
  endif()
  if(_vornic_tc_problem)
    if(_vornic_tc_explicit)
      message(FATAL_ERROR "vornic_macros: VORNIC_SECOND_RUSTC: ${_vornic_tc_problem}")
    endif()
    message(STATUS "vornic_macros: not using ${_vornic_tc_second} as second toolchain: ${_vornic_tc_problem}")
    set(_vornic_tc_second "")
    set(_vornic_tc_none_reason "second toolchain not usable")
  endif()
endif()

set(_vornic_tc_script ${CMAKE_CURRENT_LIST_DIR}/toolchain_test.py)

if(NOT _vornic_tc_second)
  set(_vornic_tc_summary "${_vornic_tc_none_reason}; e2e runs against ${_vornic_tc_main_LABEL} only")
  message(STATUS "vornic_macros: ${_vornic_tc_summary}")
  add_test(NAME toolchain
    COMMAND python3 ${_vornic_tc_script} metadata
      --summary "${_vornic_tc_summary}"
      --rustc ${VORNIC_RUSTC} --plugin $<TARGET_FILE:vornic_macros>)
  set_tests_properties(toolchain PROPERTIES TIMEOUT 120 LABELS toolchain)
  return()
endif()

# The directory is named after the channel, or after the release when both
# toolchains are of the same channel.
if(_vornic_tc_2_CHANNEL STREQUAL _vornic_tc_main_CHANNEL)
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" _vornic_tc_name "${_vornic_tc_2_RELEASE}")
else()
  set(_vornic_tc_name ${_vornic_tc_2_CHANNEL})
endif()
set(_vornic_tc_dir ${CMAKE_BINARY_DIR}/toolchain-${_vornic_tc_name})
set(_vornic_tc_plugin ${_vornic_tc_dir}/libvornic_macros.so)
set(_vornic_tc_summary "e2e: ${_vornic_tc_main_LABEL} and ${_vornic_tc_2_LABEL}")
message(STATUS "vornic_macros: ${_vornic_tc_summary}")
message(STATUS "vornic_macros:   ${_vornic_tc_main_LABEL}: ${VORNIC_RUSTC} -> ${CMAKE_BINARY_DIR}")
message(STATUS "vornic_macros:   ${_vornic_tc_2_LABEL}: ${_vornic_tc_second} -> ${_vornic_tc_dir}")

# The plug-in for the second rustc: the same sources configured on their own,
# only the library target built. BUILD_ALWAYS lets the inner build see source
# changes (it is a no-op when nothing changed).
include(ExternalProject)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(_vornic_tc_build "$(MAKE)" vornic_macros)  # shares the outer make's job server
else()
  set(_vornic_tc_build ${CMAKE_COMMAND} --build <BINARY_DIR> --target vornic_macros)
endif()
ExternalProject_Add(vornic_macros_${_vornic_tc_name}
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${_vornic_tc_dir}
  PREFIX ${_vornic_tc_dir}/external
  CMAKE_ARGS
    -DVORNIC_RUSTC=${_vornic_tc_second}
    -DVORNIC_BUILD_TESTS=OFF
    -DVORNIC_BUILD_BENCH=OFF
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
  BUILD_COMMAND ${_vornic_tc_build}
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${_vornic_tc_plugin}
  INSTALL_COMMAND ""
  TEST_COMMAND "")

set(_vornic_tc_run python3 ${_vornic_tc_script} run --summary "${_vornic_tc_summary}"
  --rustc ${_vornic_tc_second} --plugin ${_vornic_tc_plugin} --)

add_test(NAME toolchain_${_vornic_tc_name}_e2e
  COMMAND ${_vornic_tc_run} python3 ${CMAKE_SOURCE_DIR}/tests/e2e/run_e2e.py
    --plugin ${_vornic_tc_plugin}
    --rustc ${_vornic_tc_second}
    --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(toolchain_${_vornic_tc_name}_e2e PROPERTIES TIMEOUT 900 LABELS "toolchain;e2e")

add_test(NAME toolchain_${_vornic_tc_name}_ide
  COMMAND ${_vornic_tc_run} python3 ${CMAKE_SOURCE_DIR}/tests/ide/ra_srv_test.py
    --plugin ${_vornic_tc_plugin}
    --rustc ${_vornic_tc_second})
set_tests_properties(toolchain_${_vornic_tc_name}_ide PROPERTIES TIMEOUT 300 LABELS "toolchain;ide")

add_test(NAME toolchain_${_vornic_tc_name}_docs
  COMMAND ${_vornic_tc_run} python3 ${CMAKE_SOURCE_DIR}/tests/docs/rustdoc_test.py
    --plugin ${_vornic_tc_plugin}
    --rustc ${_vornic_tc_second}
    --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(toolchain_${_vornic_tc_name}_docs PROPERTIES TIMEOUT 300 LABELS "toolchain;docs")

add_test(NAME toolchain
  COMMAND python3 ${_vornic_tc_script} metadata
    --summary "${_vornic_tc_summary}"
    --rustc ${VORNIC_RUSTC} --plugin $<TARGET_FILE:vornic_macros>
    --second-rustc ${_vornic_tc_second} --second-plugin ${_vornic_tc_plugin})
set_tests_properties(toolchain PROPERTIES TIMEOUT 300 LABELS toolchain)
