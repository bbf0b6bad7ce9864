# vornic_macros as a cargo package, with the real cargo and VORNIC_RUSTC's
# toolchain (package_test.py): a user crate outside the repository, other
# toolchains and a prebuilt library, the crates as a registry serves them, and
# the builds that must fail with a message. Each suite builds the plug-in in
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

function(vornic_package_test suite)
  add_test(NAME package.${suite}
    COMMAND python3 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/package_test.py ${suite}
      --source-dir ${CMAKE_SOURCE_DIR} --rustc ${VORNIC_RUSTC} ${ARGN})
  set_tests_properties(package.${suite} PROPERTIES TIMEOUT 900 LABELS package SKIP_RETURN_CODE 77)
endfunction()

vornic_package_test(user)
set(_others "")
foreach(_rustc IN LISTS _vornic_package_others)
  list(APPEND _others --other-rustc ${_rustc})
endforeach()
vornic_package_test(toolchains --plugin $<TARGET_FILE:vornic_macros> ${_others})
vornic_package_test(registry)
vornic_package_test(failures)
