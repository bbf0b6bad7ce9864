# The bridge table of a rustc: which release it is, and how host/ speaks to
# it. tools/bridge_gen decides (the same program a cargo build script runs):
# the checked-in table of the release (host/bridge_tables/), else one it
# generates from the toolchain's own bridge source (the rust-src component);
# it refuses a release older than 1.85 and a release it has neither for,
# saying why.
#
#   -DVORNIC_BRIDGE_TABLES=DIR   checked-in tables to pick from (default host/bridge_tables)
#   -DVORNIC_BRIDGE_SOURCE=DIR   read this bridge source instead (a rust-src library/proc_macro)
#   -DVORNIC_BRIDGE_GEN=PATH     a bridge_gen already built, instead of building one here
set(VORNIC_BRIDGE_TABLES "${CMAKE_CURRENT_LIST_DIR}/../host/bridge_tables" CACHE PATH
  "Checked-in proc-macro bridge tables, one per rustc release")
set(VORNIC_BRIDGE_SOURCE "" CACHE PATH
  "A proc-macro bridge source to generate the table from, in place of the checked-in tables")
set(VORNIC_BRIDGE_GEN "" CACHE FILEPATH "A built tools/bridge_gen, instead of building one")
# bridge_gen runs here, on the machine doing the build: a cross build makes it
# with this machine's compiler, not the target's.
if(CMAKE_CROSSCOMPILING)
  find_program(VORNIC_BUILD_CXX NAMES c++ g++ clang++ DOC "C++ compiler for programs run during the build")
else()
  set(VORNIC_BUILD_CXX "${CMAKE_CXX_COMPILER}" CACHE FILEPATH "C++ compiler for programs run during the build")
endif()
get_filename_component(VORNIC_BRIDGE_TABLES "${VORNIC_BRIDGE_TABLES}" ABSOLUTE)

# Builds tools/bridge_gen with the build machine's C++ compiler, now, unless it is up to date;
# sets VORNIC_BRIDGE_GEN_EXE. Called where a table must be generated, and for
# the tests.
function(vornic_build_bridge_gen)
  if(VORNIC_BRIDGE_GEN)
    set(VORNIC_BRIDGE_GEN_EXE "${VORNIC_BRIDGE_GEN}" PARENT_SCOPE)
    return()
  endif()
  set(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..)
  file(GLOB sources ${root}/tools/bridge_gen/*.cpp)
  file(GLOB headers ${root}/tools/bridge_gen/*.hpp)
  list(APPEND headers ${root}/host/tokens/requests.def)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources} ${headers})
  set(exe ${CMAKE_BINARY_DIR}/bridge_gen/bridge_gen)
  set(stale FALSE)
  if(NOT EXISTS ${exe})
    set(stale TRUE)
  else()
    foreach(f IN LISTS sources headers)
      if(f IS_NEWER_THAN ${exe})
        set(stale TRUE)
      endif()
    endforeach()
  endif()
  if(stale)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bridge_gen)
    execute_process(
      COMMAND ${VORNIC_BUILD_CXX} -std=c++20 -O1 -I${root} ${sources} -o ${exe}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "vornic_macros: building tools/bridge_gen failed:\n${out}${err}")
    endif()
  endif()
  set(VORNIC_BRIDGE_GEN_EXE "${exe}" PARENT_SCOPE)
endfunction()

# Writes the table for `rustc` to OUT_DIR/vornic_bridge_table.hpp, or stops
# the configuration with the reason. Sets <prefix>_RELEASE (`1.95.0`) and
# <prefix>_TABLE_NOTE (where the table came from). With SOFT, a refusal sets
# <prefix>_REFUSED to the reason instead of stopping. TABLES defaults to
# VORNIC_BRIDGE_TABLES; SOURCE, a bridge source to read instead, to none.
function(vornic_bridge_table rustc out_dir prefix)
  cmake_parse_arguments(ARG "SOFT" "TABLES;SOURCE" "" ${ARGN})
  if(NOT ARG_TABLES)
    set(ARG_TABLES ${VORNIC_BRIDGE_TABLES})
  endif()
  # The common case, the checked-in table of a release, is taken here as
  # bridge_gen would take it, so a build that needs no other table builds no
  # generator.
  if(NOT ARG_SOURCE)
    execute_process(COMMAND ${rustc} -vV OUTPUT_VARIABLE info RESULT_VARIABLE rc ERROR_QUIET)
    execute_process(COMMAND ${rustc} --print sysroot OUTPUT_VARIABLE sysroot OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc2 ERROR_QUIET)
    string(REGEX MATCH "release: (([0-9]+)\\.([0-9]+)[^\n]*)" _ "${info}")
    set(version "${CMAKE_MATCH_1}")
    set(table ${ARG_TABLES}/rustc_${CMAKE_MATCH_2}_${CMAKE_MATCH_3}.hpp)
    set(own ${sysroot}/lib/rustlib/src/rust/library/proc_macro/src/bridge/mod.rs)
    if(rc EQUAL 0 AND rc2 EQUAL 0 AND version AND EXISTS ${table}
       AND NOT (version MATCHES "-" AND EXISTS ${own}))
      configure_file(${table} ${out_dir}/vornic_bridge_table.hpp COPYONLY)
      file(GLOB tables ${ARG_TABLES}/*.hpp)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tables})
      set(${prefix}_REFUSED "" PARENT_SCOPE)
      set(${prefix}_RELEASE "${version}" PARENT_SCOPE)
      set(${prefix}_TABLE_NOTE "checked-in table ${table}" PARENT_SCOPE)
      return()
    endif()
  endif()
  vornic_build_bridge_gen()
  set(command ${VORNIC_BRIDGE_GEN_EXE} select --rustc ${rustc} --tables ${ARG_TABLES}
    --out ${out_dir}/vornic_bridge_table.hpp)
  if(ARG_SOURCE)
    list(APPEND command --source ${ARG_SOURCE})
  endif()
  execute_process(COMMAND ${command}
    RESULT_VARIABLE rc OUTPUT_VARIABLE note ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${prefix}_REFUSED "" PARENT_SCOPE)
  if(NOT rc EQUAL 0)
    string(STRIP "${err}" err)
    if(ARG_SOFT)
      set(${prefix}_REFUSED "${err}" PARENT_SCOPE)
      return()
    endif()
    message(FATAL_ERROR "${err}")
  endif()
  # A new table or a new toolchain source is picked up at the next build.
  file(GLOB tables ${ARG_TABLES}/*.hpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tables})
  string(REGEX MATCH "^rustc ([^:]+): (.*)$" _ "${note}")
  set(${prefix}_RELEASE "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${prefix}_TABLE_NOTE "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# The configured rustc: its table in ${CMAKE_BINARY_DIR}/bridge_table, and
# VORNIC_RUSTC_RELEASE.
function(vornic_check_rustc rustc)
  vornic_bridge_table("${rustc}" ${CMAKE_BINARY_DIR}/bridge_table check SOURCE "${VORNIC_BRIDGE_SOURCE}")
  set(VORNIC_RUSTC_RELEASE "${check_RELEASE}" PARENT_SCOPE)
  message(STATUS "vornic_macros: building for rustc ${check_RELEASE} (${rustc}); bridge: ${check_TABLE_NOTE}")
endfunction()
