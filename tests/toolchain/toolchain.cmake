# The toolchain matrix. The plug-in's metadata only loads in the rustc that
# wrote it, and its requests follow that rustc's bridge table, so each
# toolchain gets a plug-in of its own in ${CMAKE_BINARY_DIR}/toolchain-<name>
# (built with ALL: that rustc's metadata and host/tokens/request.cpp; the rest is
# shared), and the e2e suites (run, refusals, expanded), the IDE test and the
# docs test run again with it, the last two where the toolchain has the tool.
#
#   -DVORNIC_TOOLCHAINS=             the usual ones (default): Debian's rustc-web 1.85 and
#                                    1.96 (tools/install-debian-rustc.sh puts them in place),
#                                    rustup's stable and nightly
#   -DVORNIC_TOOLCHAINS="/a/rustc;…" these rustc binaries
#   -DVORNIC_TOOLCHAINS=OFF          VORNIC_RUSTC only
#
# A toolchain that is missing, or whose bridge the plug-in cannot speak, gets
# one test that reports it skipped and why. The `toolchain` test says which
# toolchains are tested and checks that each plug-in carries its own rustc's
# metadata; the same summary goes to ${CMAKE_BINARY_DIR}/toolchains.txt.
set(VORNIC_TOOLCHAINS "" CACHE STRING
  "rustc binaries to build and test the plug-in for besides VORNIC_RUSTC: empty for the usual ones, OFF for none")

set(_tc_script ${CMAKE_CURRENT_LIST_DIR}/toolchain_test.py)
set(_tc_skip_code 77)

# Sets <prefix>_OK, _RELEASE, _LABEL ("rustc 1.97.0-nightly"), _SYSROOT and,
# when not OK, _ERROR for a rustc.
function(vornic_toolchain_describe rustc prefix)
  set(${prefix}_OK FALSE PARENT_SCOPE)
  execute_process(COMMAND "${rustc}" -vV OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  execute_process(COMMAND "${rustc}" --print sysroot
    OUTPUT_VARIABLE sysroot OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc2)
  if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
    set(${prefix}_ERROR "cannot run '${rustc} -vV'" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "release: ([^\n]+)" _ "${out}")
  get_filename_component(sysroot "${sysroot}" REALPATH)
  set(${prefix}_OK TRUE PARENT_SCOPE)
  set(${prefix}_RELEASE "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${prefix}_LABEL "rustc ${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${prefix}_SYSROOT "${sysroot}" PARENT_SCOPE)
endfunction()

# The rustc binary of rustup toolchain <toolchain> (not the proxy) in <out>,
# or the reason there is none in <out>_WHY.
function(vornic_toolchain_from_rustup toolchain out)
  set(${out} "" PARENT_SCOPE)
  set(${out}_WHY "" PARENT_SCOPE)
  find_program(VORNIC_RUSTUP rustup HINTS "$ENV{CARGO_HOME}/bin" "$ENV{HOME}/.cargo/bin")
  if(NOT VORNIC_RUSTUP)
    set(${out}_WHY "rustup not found" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND "${VORNIC_RUSTUP}" run ${toolchain} rustc --print sysroot
    OUTPUT_VARIABLE sysroot OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND EXISTS "${sysroot}/bin/rustc")
    set(${out} "${sysroot}/bin/rustc" PARENT_SCOPE)
  else()
    set(${out}_WHY "rustup has no ${toolchain} toolchain" PARENT_SCOPE)
  endif()
endfunction()

# Debian's packaged rustc <release>, as tools/install-debian-rustc.sh left it.
function(vornic_toolchain_from_debian release out)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/install-debian-rustc.sh --find ${release}
    OUTPUT_VARIABLE path ERROR_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    set(${out} "${path}" PARENT_SCOPE)
    set(${out}_WHY "" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
    set(${out}_WHY "${why}" PARENT_SCOPE)
  endif()
endfunction()

# The candidates: name;rustc-or-empty;why-missing.
set(_tc_names "")
if("${VORNIC_TOOLCHAINS}" STREQUAL "")
  foreach(release 1.85 1.96)
    vornic_toolchain_from_debian(${release} _path)
    list(APPEND _tc_names debian-${release})
    set(_tc_rustc_debian-${release} "${_path}")
    set(_tc_why_debian-${release} "${_path_WHY}")
  endforeach()
  foreach(channel stable nightly)
    vornic_toolchain_from_rustup(${channel} _path)
    list(APPEND _tc_names rustup-${channel})
    set(_tc_rustc_rustup-${channel} "${_path}")
    set(_tc_why_rustup-${channel} "${_path_WHY}")
  endforeach()
elseif(VORNIC_TOOLCHAINS)
  set(_n 0)
  foreach(rustc IN LISTS VORNIC_TOOLCHAINS)
    math(EXPR _n "${_n} + 1")
    list(APPEND _tc_names given-${_n})
    set(_tc_rustc_given-${_n} "${rustc}")
    set(_tc_why_given-${_n} "")
  endforeach()
endif()

vornic_toolchain_describe("${VORNIC_RUSTC}" _tc_main)
set(_tc_seen "${_tc_main_SYSROOT}")
set(_tc_summary "${_tc_main_LABEL} (VORNIC_RUSTC, ${VORNIC_RUSTC})")
set(_tc_skipped "")
set(_tc_metadata_args --toolchain ${VORNIC_RUSTC} $<TARGET_FILE:vornic_macros>)

foreach(name IN LISTS _tc_names)
  set(rustc "${_tc_rustc_${name}}")
  set(why "${_tc_why_${name}}")
  if(rustc)
    vornic_toolchain_describe("${rustc}" _tc)
    if(NOT _tc_OK)
      set(why "${_tc_ERROR}")
    elseif(_tc_SYSROOT IN_LIST _tc_seen)
      # VORNIC_RUSTC itself, or one listed already: tested once.
      continue()
    else()
      set(dir ${CMAKE_BINARY_DIR}/toolchain-${name})
      vornic_bridge_table("${rustc}" ${dir}/bridge_table _tc SOFT)
      if(_tc_REFUSED)
        set(why "${_tc_REFUSED}")
      endif()
    endif()
  endif()
  if(why)
    string(REPLACE "\n" " " why "${why}")
    list(APPEND _tc_skipped "${name}: ${why}")
    add_test(NAME toolchain_${name}
      COMMAND python3 ${_tc_script} skip --name ${name} --reason "${why}")
    set_tests_properties(toolchain_${name} PROPERTIES SKIP_RETURN_CODE ${_tc_skip_code} LABELS toolchain)
    continue()
  endif()
  list(APPEND _tc_seen "${_tc_SYSROOT}")
  string(APPEND _tc_summary "; ${_tc_LABEL} (${name}, ${rustc})")

  vornic_add_plugin(
    TARGET vornic_macros_${name}
    RUSTC "${rustc}"
    DIR ${dir}
    TABLE_DIR ${dir}/bridge_table)
  # A plug-in another rustc cannot load, for the package's prebuilt-library test.
  if(NOT VORNIC_OTHER_PLUGIN_TARGET)
    set(VORNIC_OTHER_PLUGIN_TARGET vornic_macros_${name})
  endif()
  set(plugin $<TARGET_FILE:vornic_macros_${name}>)
  list(APPEND _tc_metadata_args --toolchain ${rustc} ${plugin})
  set(run python3 ${_tc_script} run --name ${name} --rustc ${rustc} --plugin ${plugin} --)
  set(suite_args --plugin ${plugin} --rustc ${rustc})

  add_test(NAME toolchain_${name}_e2e
    COMMAND ${run} python3 ${CMAKE_SOURCE_DIR}/tests/e2e/run_e2e.py ${suite_args} --source-dir ${CMAKE_SOURCE_DIR})
  add_test(NAME toolchain_${name}_refusals
    COMMAND ${run} python3 ${CMAKE_SOURCE_DIR}/tests/e2e/refusals/run_refusals.py ${suite_args}
      --source-dir ${CMAKE_SOURCE_DIR})
  add_test(NAME toolchain_${name}_expanded
    COMMAND ${run} python3 ${CMAKE_SOURCE_DIR}/tests/e2e/expanded/run_expanded.py ${suite_args}
      --source-dir ${CMAKE_SOURCE_DIR})
  set_tests_properties(toolchain_${name}_e2e toolchain_${name}_refusals toolchain_${name}_expanded
    PROPERTIES TIMEOUT 900 LABELS "toolchain;e2e")

  # The IDE and docs checks where the toolchain has the tool.
  if(EXISTS ${_tc_SYSROOT}/libexec/rust-analyzer-proc-macro-srv)
    add_test(NAME toolchain_${name}_ide COMMAND ${run} python3 ${CMAKE_SOURCE_DIR}/tests/ide/ra_srv_test.py ${suite_args})
    set_tests_properties(toolchain_${name}_ide PROPERTIES TIMEOUT 300 LABELS "toolchain;ide"
      SKIP_REGULAR_EXPRESSION "skipped: this toolchain ships no proc-macro server")
  else()
    add_test(NAME toolchain_${name}_ide COMMAND python3 ${_tc_script} skip --name ${name}
      --reason "${_tc_LABEL} ships no rust-analyzer-proc-macro-srv")
    set_tests_properties(toolchain_${name}_ide PROPERTIES SKIP_RETURN_CODE ${_tc_skip_code} LABELS "toolchain;ide")
  endif()
  if(EXISTS ${_tc_SYSROOT}/bin/rustdoc)
    add_test(NAME toolchain_${name}_docs COMMAND ${run} python3 ${CMAKE_SOURCE_DIR}/tests/docs/rustdoc_test.py
      ${suite_args} --source-dir ${CMAKE_SOURCE_DIR})
    set_tests_properties(toolchain_${name}_docs PROPERTIES TIMEOUT 300 LABELS "toolchain;docs")
  else()
    add_test(NAME toolchain_${name}_docs COMMAND python3 ${_tc_script} skip --name ${name}
      --reason "${_tc_LABEL} ships no rustdoc")
    set_tests_properties(toolchain_${name}_docs PROPERTIES SKIP_RETURN_CODE ${_tc_skip_code} LABELS "toolchain;docs")
  endif()
endforeach()

if(_tc_skipped)
  list(JOIN _tc_skipped "; " _tc_skipped_text)
else()
  set(_tc_skipped_text "none")
endif()
set(_tc_report "toolchains tested: ${_tc_summary}\ntoolchains skipped: ${_tc_skipped_text}\n")
file(WRITE ${CMAKE_BINARY_DIR}/toolchains.txt "${_tc_report}")
message(STATUS "vornic_macros: ${_tc_report}")

add_test(NAME toolchain
  COMMAND python3 ${_tc_script} metadata --summary ${CMAKE_BINARY_DIR}/toolchains.txt ${_tc_metadata_args})
set_tests_properties(toolchain PROPERTIES TIMEOUT 300 LABELS toolchain)
