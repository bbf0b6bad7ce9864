# The plug-in on the platforms beside this machine's own, each built from the
# same sources by a cross toolchain file (cmake/toolchains/) in a tree of its
# own, ${CMAKE_BINARY_DIR}/platform-<name> (the plug-in and the unit tests, as
# part of ALL), and tested here:
#
#   aarch64, i686, s390x  Linux, with Debian's rustc of that architecture
#                         (tools/install-foreign-rustc.sh) under qemu-user, i686
#                         through its own loader: the unit tests, the exports,
#                         a hello program built and run, the end-to-end and
#                         expanded suites, and the refusal tables on i686
#   windows               x86_64-pc-windows-gnu with mingw-w64, under wine64:
#                         the unit tests, the DLL's sections, exports and
#                         imports, and the loader test (LoadLibrary and
#                         GetProcAddress, then both macros against the test
#                         host). No Windows rustc exists here: the DLL carries
#                         the metadata of VORNIC_RUSTC's stub in its place.
#   macos                 the metadata and the table header linked into arm64
#                         and x86_64 dylibs by ld64.lld, their section and
#                         exports checked
#
# A platform whose tools are missing has its tests reported skipped, with the
# reason. Every platform test records its outcome in
# ${CMAKE_BINARY_DIR}/platforms/; `platform_test.py summary` (the end of
# test.sh) says which platforms ran, how they fared, and which were skipped.
#
#   -DVORNIC_PLATFORMS=OFF   none of them
set(VORNIC_PLATFORMS ON CACHE BOOL "Build and test the plug-in for the other platforms too")

set(_vp_script ${CMAKE_CURRENT_LIST_DIR}/platform_test.py)
set(_vp_results ${CMAKE_BINARY_DIR}/platforms)
file(REMOVE_RECURSE ${_vp_results})
file(MAKE_DIRECTORY ${_vp_results})
include(ExternalProject)

# Registers platform test <platform>.<check> running COMMAND...; its outcome
# is recorded for the summary.
function(vornic_platform_test platform check)
  cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT;FIXTURES" ${ARGN})
  set(name platform.${platform}.${check})
  add_test(NAME ${name} COMMAND python3 ${_vp_script} run --record ${_vp_results}/${name}
    -- ${ARG_UNPARSED_ARGUMENTS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS platforms SKIP_RETURN_CODE 77
    ENVIRONMENT "${ARG_ENVIRONMENT}")
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()

# Registers each of `checks` for `platform` as skipped, for `reason`.
function(vornic_platform_skip platform reason)
  string(REPLACE "\n" " " reason "${reason}")
  message(STATUS "vornic_macros: platform ${platform} skipped: ${reason}")
  foreach(check ${ARGN})
    set(name platform.${platform}.${check})
    add_test(NAME ${name} COMMAND python3 ${_vp_script} skip --record ${_vp_results}/${name} --reason "${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS platforms)
  endforeach()
endfunction()

# The tree of one target: the plug-in for `rustc` and the unit tests, built
# with `toolchain`.
function(vornic_platform_tree name toolchain rustc)
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build "$(MAKE)" vornic_macros unit_tests)
  else()
    set(build ${CMAKE_COMMAND} --build <BINARY_DIR> --target vornic_macros unit_tests)
  endif()
  ExternalProject_Add(vornic_platform_${name}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/platform-${name}
    PREFIX ${CMAKE_BINARY_DIR}/platform-${name}/external
    CMAKE_CACHE_ARGS
      -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${toolchain}
      -DVORNIC_PLATFORM_TREE:BOOL=ON
      -DVORNIC_RUSTC:STRING=${rustc}
      -DVORNIC_BRIDGE_GEN:FILEPATH=${VORNIC_BRIDGE_GEN_EXE}
      -DVORNIC_BUILD_TESTS:BOOL=ON
      -DVORNIC_BUILD_BENCH:BOOL=OFF
    BUILD_COMMAND ${build}
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    TEST_COMMAND "")
endfunction()

set(_vp_linux_checks unit.0 unit.1 exports initializers hello e2e expanded)
set(_vp_windows_checks unit dll loader)
set(_vp_source_args --source-dir ${CMAKE_SOURCE_DIR})

if(NOT VORNIC_PLATFORMS)
  foreach(platform aarch64 i686 s390x)
    vornic_platform_skip(${platform} "VORNIC_PLATFORMS is OFF" ${_vp_linux_checks})
  endforeach()
  vornic_platform_skip(windows "VORNIC_PLATFORMS is OFF" ${_vp_windows_checks})
  vornic_platform_skip(macos "VORNIC_PLATFORMS is OFF" link)
  return()
endif()

# ---- Linux on other architectures ----------------------------------------------
# The toolchain file of a target, read in a function's scope: how this machine
# runs the target's programs (VORNIC_CROSS_RUN) and its compiler.
function(vornic_platform_linux name deb_arch)
  set(toolchain ${CMAKE_SOURCE_DIR}/cmake/toolchains/${name}-linux-gnu.cmake)
  include(${toolchain})
  set(checks ${_vp_linux_checks})
  # The refusal tables where they cost least: i686 runs at full speed.
  if(name STREQUAL "i686")
    list(APPEND checks refusals)
  endif()
  list(GET VORNIC_CROSS_RUN 0 emulator)
  find_program(_vp_cxx_${name} ${CMAKE_CXX_COMPILER})
  find_program(_vp_emulator_${name} ${emulator})
  if(NOT _vp_cxx_${name})
    vornic_platform_skip(${name} "no ${CMAKE_CXX_COMPILER} (tools/setup-platforms.sh installs it as root)" ${checks})
    return()
  endif()
  if(NOT _vp_emulator_${name})
    vornic_platform_skip(${name} "no ${emulator} (tools/setup-platforms.sh installs it as root)" ${checks})
    return()
  endif()
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/install-foreign-rustc.sh --find ${deb_arch}
    OUTPUT_VARIABLE rustc ERROR_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    vornic_platform_skip(${name} "${why}" ${checks})
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/platform-${name})
  vornic_bridge_table("${rustc}" ${dir}/probe _vp SOFT)
  if(_vp_REFUSED)
    vornic_platform_skip(${name} "${_vp_REFUSED}" ${checks})
    return()
  endif()
  message(STATUS "vornic_macros: platform ${name}: rustc ${_vp_RELEASE} (${rustc}), ${CMAKE_CXX_COMPILER}")
  vornic_platform_tree(${name} ${toolchain} ${rustc})

  get_filename_component(rustc_dir ${rustc} DIRECTORY)
  set(runner ${rustc_dir}/run)
  set(plugin ${dir}/libvornic_macros.so)
  set(suite_args --plugin ${plugin} --rustc ${rustc} ${_vp_source_args})
  # The unit tests in two halves, side by side: an emulator runs them at a
  # tenth of the speed.
  foreach(shard 0 1)
    vornic_platform_test(${name} unit.${shard} ${VORNIC_CROSS_RUN} ${dir}/tests/unit_tests
      ENVIRONMENT "GTEST_TOTAL_SHARDS=2;GTEST_SHARD_INDEX=${shard}")
  endforeach()
  vornic_platform_test(${name} exports python3 ${CMAKE_SOURCE_DIR}/tests/exports/check_exports.py symbols
    ${VORNIC_READELF} ${plugin} ${dir}/metadata/crate_id.txt)
  vornic_platform_test(${name} initializers python3 ${CMAKE_SOURCE_DIR}/tests/exports/check_exports.py
    initializers ${VORNIC_READELF} ${plugin})
  vornic_platform_test(${name} hello python3 ${_vp_script} hello ${suite_args} --runner ${runner}
    --work ${dir}/hello)
  vornic_platform_test(${name} e2e python3 ${CMAKE_SOURCE_DIR}/tests/e2e/run_e2e.py ${suite_args}
    --runner ${runner} TIMEOUT 600)
  vornic_platform_test(${name} expanded python3 ${CMAKE_SOURCE_DIR}/tests/e2e/expanded/run_expanded.py
    ${suite_args} TIMEOUT 600)
  if(refusals IN_LIST checks)
    vornic_platform_test(${name} refusals python3 ${CMAKE_SOURCE_DIR}/tests/e2e/refusals/run_refusals.py
      ${suite_args} --runner ${runner} TIMEOUT 900)
  endif()
endfunction()

vornic_platform_linux(aarch64 arm64)
vornic_platform_linux(i686 i386)
vornic_platform_linux(s390x s390x)

# ---- Windows ---------------------------------------------------------------------
function(vornic_platform_windows)
  set(toolchain ${CMAKE_SOURCE_DIR}/cmake/toolchains/x86_64-w64-mingw32.cmake)
  include(${toolchain})
  find_program(_vp_mingw ${CMAKE_CXX_COMPILER})
  find_program(_vp_objdump x86_64-w64-mingw32-objdump)
  if(NOT _vp_mingw OR NOT _vp_objdump)
    vornic_platform_skip(windows "no ${CMAKE_CXX_COMPILER} (tools/setup-platforms.sh installs mingw-w64 as root)"
      ${_vp_windows_checks})
    return()
  endif()
  if(NOT EXISTS ${CMAKE_CROSSCOMPILING_EMULATOR})
    vornic_platform_skip(windows "no ${CMAKE_CROSSCOMPILING_EMULATOR} (tools/setup-platforms.sh installs wine64 as root)"
      ${_vp_windows_checks})
    return()
  endif()
  message(STATUS "vornic_macros: platform windows: ${CMAKE_CXX_COMPILER}, wine64; metadata of ${VORNIC_RUSTC}")
  # No rustc of Windows here: the DLL carries the metadata of VORNIC_RUSTC's
  # stub, and its requests follow that release's bridge.
  vornic_platform_tree(windows ${toolchain} ${VORNIC_RUSTC})
  set(dir ${CMAKE_BINARY_DIR}/platform-windows)
  set(wine ${CMAKE_CROSSCOMPILING_EMULATOR})
  # The wine prefix lies outside the source tree: its drive Z: is a link to
  # /, which cargo's walk of the package (the package tests) must not meet.
  string(MD5 tag "${CMAKE_BINARY_DIR}")
  set(env "WINEPREFIX=/tmp/vornic-wineprefix-${tag};WINEDEBUG=-all")
  # The wine prefix, made once before the tests that run in it.
  add_test(NAME platform.windows.prefix COMMAND ${wine} wineboot --init)
  set_tests_properties(platform.windows.prefix PROPERTIES ENVIRONMENT "${env}" FIXTURES_SETUP vornic_wine
    TIMEOUT 300 LABELS platforms)
  set(loader MacroTable.ThroughTheBuiltLibrary)
  vornic_platform_test(windows unit ${wine} ${dir}/tests/unit_tests.exe --gtest_filter=-${loader}
    ENVIRONMENT "${env}" FIXTURES vornic_wine)
  vornic_platform_test(windows loader ${wine} ${dir}/tests/unit_tests.exe --gtest_filter=${loader}
    ENVIRONMENT "${env}" FIXTURES vornic_wine)
  vornic_platform_test(windows dll python3 ${_vp_script} dll --objdump ${_vp_objdump}
    --library ${dir}/libvornic_macros.dll --metadata-dir ${dir}/metadata)
endfunction()
vornic_platform_windows()

# ---- macOS -----------------------------------------------------------------------
# ld64.lld 16 or later: earlier ones do not implement -alias.
find_program(VORNIC_LD64 NAMES ld64.lld-16 ld64.lld HINTS /usr/lib/llvm-16/bin NO_DEFAULT_PATH)
find_program(VORNIC_MACHO_CLANG NAMES clang-14 clang)
if(NOT VORNIC_LD64 OR NOT VORNIC_MACHO_CLANG)
  vornic_platform_skip(macos "needs ld64.lld 16 and clang (lld-16 from tools/setup-platforms.sh, clang-14 from tools/setup-deps.sh, as root)" link)
else()
  vornic_platform_test(macos link python3 ${_vp_script} macos --ld64 ${VORNIC_LD64} --clang ${VORNIC_MACHO_CLANG}
    --rustc ${VORNIC_RUSTC} --objcopy ${CMAKE_OBJCOPY} --nm ${CMAKE_NM}
    --work ${CMAKE_BINARY_DIR}/platform-macos ${_vp_source_args})
endif()
