# The plug-in for one rustc: the shared library rustc loads, made of the code
# every release shares (vornic_plugin, the unit of plugin.build), the release
# sources (the requests) compiled against that rustc's bridge table, and the
# crate metadata that rustc writes.
#
#   vornic_add_plugin(TARGET name RUSTC rustc DIR dir TABLE_DIR dir [WHOLE]
#                     [METADATA_TARGET t] [OUT_ASM var] [OUT_ID_FILE var]
#                     [OUT_LINK_FILES var])
#
# WHOLE compiles the units with the requests inside them, as the cargo
# package does, instead of sharing vornic_plugin: the cheapest build of one
# plug-in.
# TABLE_DIR holds the selected vornic_bridge_table.hpp (vornic_bridge_table);
# the library is DIR/libvornic_macros.so, `name`_requests the objects of its
# requests, METADATA_TARGET (default `name`_metadata) the target writing its
# metadata, OUT_ASM the metadata's assembler file, OUT_ID_FILE its crate id,
# OUT_LINK_FILES what the link of a library around that metadata takes.
function(vornic_add_plugin)
  cmake_parse_arguments(ARG "WHOLE" "TARGET;RUSTC;DIR;TABLE_DIR;METADATA_TARGET;OUT_ASM;OUT_ID_FILE;OUT_LINK_FILES" "" ${ARGN})
  if(NOT ARG_METADATA_TARGET)
    set(ARG_METADATA_TARGET ${ARG_TARGET}_metadata)
  endif()
  vornic_rust_metadata(
    RUSTC "${ARG_RUSTC}"
    STUB ${CMAKE_SOURCE_DIR}/src/lib/stub.rs
    DIR ${ARG_DIR}/metadata
    TARGET ${ARG_METADATA_TARGET}
    OUT_ASM asm
    OUT_ID_FILE id_file
    OUT_LINK_FILES link_files)
  if(ARG_WHOLE)
    vornic_add_whole_units(${ARG_TARGET}_code ${ARG_TABLE_DIR})
    add_library(${ARG_TARGET} SHARED ${asm} $<TARGET_OBJECTS:${ARG_TARGET}_code>)
  else()
    vornic_add_release_sources(${ARG_TARGET}_requests ${ARG_TABLE_DIR})
    # The shared unit's objects, not its archive: --exclude-libs=ALL would
    # make the table header of an archive member local, and its alias with it.
    add_library(${ARG_TARGET} SHARED ${asm} $<TARGET_OBJECTS:${ARG_TARGET}_requests> $<TARGET_OBJECTS:vornic_plugin>)
  endif()
  set_target_properties(${ARG_TARGET} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR})
  vornic_link_plugin(${ARG_TARGET} ${link_files})
  if(ARG_OUT_ASM)
    set(${ARG_OUT_ASM} ${asm} PARENT_SCOPE)
  endif()
  if(ARG_OUT_ID_FILE)
    set(${ARG_OUT_ID_FILE} ${id_file} PARENT_SCOPE)
  endif()
  if(ARG_OUT_LINK_FILES)
    set(${ARG_OUT_LINK_FILES} ${link_files} PARENT_SCOPE)
  endif()
endfunction()

# How a plug-in library is linked: the C++ runtime inside, and only the two
# symbols exported, the macro table header under the compiler's name for it
# (an alias that vornic_rust_metadata writes with the metadata, among
# `link_files`: a response file for the compiler driver, or on Windows the export
# file). On ELF a version script hides the rest; on Windows the export file
# names the two.
function(vornic_link_plugin target)
  vornic_plugin_link_options(${target})
  foreach(file ${ARGN})
    if(file MATCHES "\\.rsp$")
      # After the libraries: an alias resolves against what comes before it.
      target_link_libraries(${target} PRIVATE "-Wl,@${file}")
    elseif(file MATCHES "\\.def$")
      target_sources(${target} PRIVATE ${file})
    endif()
  endforeach()
  if(NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/exports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/exports.map)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARGN})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX OUTPUT_NAME vornic_macros)
endfunction()
