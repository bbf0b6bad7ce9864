# vornic_macros as a cargo package, with the real cargo and VORNIC_RUSTC's
# toolchain (package_test.py): a user crate outside the repository, other
# toolchains and a prebuilt library, other linkers, build setups and C++
# compilers, sccache, the build script's formatting and lints, the crates as a
# registry serves them, and the builds that must fail with a message. Each suite builds the plug-in in
# target folders of its own, so they run side by side.
#
#   -DVORNIC_PACKAGE_OTHER_RUSTC=a;b   other rustc to build the package with
#                                      (default: Debian's packaged 1.85 and 1.96,
#                                      where tools/install-debian-rustc.sh put them;
#                                      the test reports those it cannot find skipped)
set(VORNIC_PACKAGE_OTHER_RUSTC "" CACHE STRING "Other rustc to build the cargo package with")
set(_vornic_package_others ${VORNIC_PACKAGE_OTHER_RUSTC})
if(NOT _vornic_package_others)
  foreach(_release 1.85 1.96)
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/install-debian-rustc.sh --find ${_release}
      OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      set(_path "debian-rustc-${_release}-not-installed")
    endif()
    list(APPEND _vornic_package_others ${_path})
  endforeach()
endif()

# vornic_package_test(SUITE [ARGS...] [NAME TEST-NAME]): package.TEST-NAME,
# package.SUITE by default.
function(vornic_package_test suite)
  cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${suite})
  endif()
  add_test(NAME package.${ARG_NAME}
    COMMAND python3 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/package_test.py ${suite}
      --source-dir ${CMAKE_SOURCE_DIR} --rustc ${VORNIC_RUSTC} ${ARG_UNPARSED_ARGUMENTS})
  # Among the longest tests: ctest starts them first.
  set_tests_properties(package.${ARG_NAME} PROPERTIES TIMEOUT 900 LABELS package SKIP_RETURN_CODE 77 COST 60)
endfunction()

vornic_package_test(user)
# One test a toolchain, so that a missing one shows as skipped on its own.
set(_vornic_package_toolchains nightly)
foreach(_rustc IN LISTS _vornic_package_others)
  list(APPEND _vornic_package_toolchains ${_rustc})
endforeach()
foreach(_toolchain IN LISTS _vornic_package_toolchains)
  if(_toolchain STREQUAL "nightly")
    set(_name nightly)
  else()
    string(REGEX MATCH "[0-9]+\\.[0-9]+" _name "${_toolchain}")
    if(NOT _name)
      get_filename_component(_name "${_toolchain}" NAME)
    endif()
  endif()
  vornic_package_test(toolchain --toolchain ${_toolchain} NAME toolchain.${_name})
endforeach()
set(_other_plugin "")
if(VORNIC_OTHER_PLUGIN_TARGET)
  set(_other_plugin --other-plugin $<TARGET_FILE:${VORNIC_OTHER_PLUGIN_TARGET}>)
endif()
vornic_package_test(prebuilt --plugin $<TARGET_FILE:vornic_macros> ${_other_plugin})
vornic_package_test(linker)
vornic_package_test(ld_path)
vornic_package_test(setups)
vornic_package_test(compilers)
vornic_package_test(sccache)
# The cargo route with i686's rustc, which runs here through its own loader
# (tools/install-foreign-rustc.sh); reported skipped without it.
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/install-foreign-rustc.sh --find i386
  OUTPUT_VARIABLE _vornic_i686_rustc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT _vornic_i686_rustc)
  set(_vornic_i686_rustc "i686-rustc-not-installed")
endif()
vornic_package_test(foreign --toolchain ${_vornic_i686_rustc} --cxx i686-linux-gnu-g++ NAME foreign.i686)
vornic_package_test(lint)
vornic_package_test(registry)
vornic_package_test(failures)

# Both packages through `cargo publish --dry-run` to a registry on this machine,
# and projects on them as it serves them (publish_test.py).
add_test(NAME package.publish
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/publish_test.py publish
    --source-dir ${CMAKE_SOURCE_DIR} --rustc ${VORNIC_RUSTC})
set_tests_properties(package.publish PROPERTIES TIMEOUT 900 LABELS package SKIP_RETURN_CODE 77 COST 60)
