# The plug-in's units and options, read from plugin.build, the file the cargo
# package's build script reads as well.
#
# vornic_read_plugin_build(FILE) sets VORNIC_PLUGIN_UNITS (the unit names),
# VORNIC_UNIT_<name> (its folders) and VORNIC_PLUGIN_<key> for the other keys
# (release_sources, compile, warnings, warnings_gcc, debug, link).
function(vornic_read_plugin_build file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^[a-z]")
  set(units "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words key)
    if(key STREQUAL "unit")
      list(POP_FRONT words name)
      list(APPEND units ${name})
      set(VORNIC_UNIT_${name} ${words} PARENT_SCOPE)
    elseif(key MATCHES "^(release-sources|compile|warnings|warnings-gcc|debug|link)$")
      string(REPLACE "-" "_" key ${key})
      set(VORNIC_PLUGIN_${key} ${words} PARENT_SCOPE)
    else()
      message(FATAL_ERROR "${file}: unknown setting '${key}'")
    endif()
  endforeach()
  set(VORNIC_PLUGIN_UNITS ${units} PARENT_SCOPE)
endfunction()

# Writes ${CMAKE_BINARY_DIR}/unity/<name>.cpp, which includes every .cpp
# below `folders` (folders in the order given, files in path order), the
# release sources too with WITH_RELEASE; sets `out` to its path. The folders
# are globbed again at every build, so files that move or appear inside them
# need no change here.
function(vornic_write_unity name out)
  cmake_parse_arguments(ARG "WITH_RELEASE" "" "" ${ARGN})
  set(content "// Generated from plugin.build: ${ARG_UNPARSED_ARGUMENTS}.\n")
  foreach(dir IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(SORT sources)
    if(VORNIC_PLUGIN_release_sources AND NOT ARG_WITH_RELEASE)
      list(REMOVE_ITEM sources ${VORNIC_PLUGIN_release_sources})
    endif()
    foreach(source IN LISTS sources)
      string(APPEND content "#include \"${source}\"\n")
    endforeach()
  endforeach()
  set(unity ${CMAKE_BINARY_DIR}/unity/${name}.cpp)
  file(CONFIGURE OUTPUT ${unity} CONTENT "${content}" @ONLY)
  set(${out} ${unity} PARENT_SCOPE)
endfunction()

# A static library `target` of the .cpp files below `folders` but the release
# sources, compiled as one file.
function(vornic_add_unity target)
  vornic_write_unity(${target} unity ${ARGN})
  add_library(${target} STATIC ${unity})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  vornic_plugin_compile_options(${target})
endfunction()

# The unit `name` of plugin.build, shared between releases: the static
# library vornic_<name>.
function(vornic_add_unit name)
  vornic_add_unity(vornic_${name} ${VORNIC_UNIT_${name}})
endfunction()

# Every unit of plugin.build for one rustc, release sources in place, against
# the bridge table in `table_dir`: the object library `target`, as the cargo
# package's build script compiles it.
function(vornic_add_whole_units target table_dir)
  set(unities "")
  foreach(unit IN LISTS VORNIC_PLUGIN_UNITS)
    vornic_write_unity(${target}_${unit} unity WITH_RELEASE ${VORNIC_UNIT_${unit}})
    list(APPEND unities ${unity})
  endforeach()
  add_library(${target} OBJECT ${unities})
  target_include_directories(${target} BEFORE PRIVATE ${table_dir})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  vornic_plugin_compile_options(${target})
endfunction()

# The release sources compiled against the bridge table in `table_dir`, as
# the object library `target`.
function(vornic_add_release_sources target table_dir)
  list(TRANSFORM VORNIC_PLUGIN_release_sources PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} BEFORE PRIVATE ${table_dir})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  vornic_plugin_compile_options(${target})
endfunction()

# The compile options of plugin.build. Its debug options join when the build
# type asked for is Debug or RelWithDebInfo; with no build type asked for,
# -g0 takes back the -g of the tests' default one.
function(vornic_plugin_compile_options target)
  if(VORNIC_PLUGIN_DEBUG_INFO)
    set(debug "$<$<CONFIG:Debug,RelWithDebInfo>:${VORNIC_PLUGIN_debug}>")
  else()
    set(debug -g0)
  endif()
  set(compile ${VORNIC_PLUGIN_compile})
  if(WIN32)
    list(REMOVE_ITEM compile -fPIC)  # all code is position independent on Windows
  endif()
  target_compile_options(${target} PRIVATE ${compile} "${debug}")
endfunction()

# The linker options of plugin.build, for a plug-in library. On Windows the
# whole runtime goes in (-static: -static-libstdc++ alone still leaves
# libgcc's and winpthreads' DLLs to find), and -zdefs is what a DLL link does
# anyway (mingw's ld rejects the option).
function(vornic_plugin_link_options target)
  set(link ${VORNIC_PLUGIN_link})
  set(runtime -static-libstdc++)
  if(WIN32)
    list(REMOVE_ITEM link -zdefs)
    set(runtime -static)
  endif()
  list(TRANSFORM link PREPEND "LINKER:" OUTPUT_VARIABLE options)
  target_link_options(${target} PRIVATE ${runtime} ${options})
endfunction()
