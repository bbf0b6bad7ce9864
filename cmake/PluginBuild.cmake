# The plug-in's units and options, read from plugin.build, the file the cargo
# package's build script reads as well.
#
# vornic_read_plugin_build(FILE) sets VORNIC_PLUGIN_UNITS (the unit names),
# VORNIC_UNIT_<name> (its folders), VORNIC_PLUGIN_SPLITS and
# VORNIC_SPLIT_<name> for the split units, and VORNIC_PLUGIN_<key> for the
# other keys (release_sources, compile, compile_gcc, warnings, warnings_gcc,
# debug, link).
# The split is only for the build script, which compiles it when cargo has
# jobs to spare; CMake compiles the units, and reads the split to refuse the
# same files.
#
# The reader is strict, and the build script's reader (cargo/plan.rs) refuses
# the same lines with the same errors ("FILE:LINE: what"): a line is blank, a
# comment (`#` in its first column) or a setting whose key starts the line;
# any other key, a unit without a name or folders, a unit named twice, a key
# other than `unit` and `split` given twice, a `;` (which no CMake list can
# carry), and a split that would not compile every file of the units exactly
# once are refused. tests/build/ holds the cases.
# The name that opens a `unit` or `split` line (KIND, as the errors call it),
# taken from `words`, which keeps the folders; refused without a name or
# folders, or when the list NAMES already holds it. A macro: it reads and sets
# the caller's `words`, `name` and `at`.
macro(vornic_read_unit_name kind names)
  if(NOT words)
    message(FATAL_ERROR "${at}: a ${kind} without a name")
  endif()
  list(POP_FRONT words name)
  if(NOT words)
    message(FATAL_ERROR "${at}: ${kind} '${name}' has no folders")
  endif()
  if(name IN_LIST ${names})
    message(FATAL_ERROR "${at}: ${kind} '${name}' is defined twice")
  endif()
endmacro()

function(vornic_read_plugin_build file)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()
  # Every line, blank ones too, so that an error can name its line; a `;`
  # comes back escaped.
  file(STRINGS ${file} lines)
  set(units "")
  set(splits "")
  set(split_folders "")
  set(seen "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    set(at "${file}:${number}")
    if(line MATCHES "^[ \t\r]*$" OR line MATCHES "^#")
      continue()
    endif()
    if(line MATCHES "^[ \t\r]")
      message(FATAL_ERROR "${at}: a setting starts at the beginning of its line")
    endif()
    if(line MATCHES ";")
      message(FATAL_ERROR "${at}: a ';' in a setting")
    endif()
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t\r]+" ";" words "${line}")
    list(POP_FRONT words key)
    if(key STREQUAL "unit")
      vornic_read_unit_name("unit" units)
      list(APPEND units ${name})
      set(unit_${name} ${words})
      set(unit_line_${name} ${number})
      set(VORNIC_UNIT_${name} ${words} PARENT_SCOPE)
    elseif(key STREQUAL "split")
      vornic_read_unit_name("split unit" splits)
      foreach(folder IN LISTS words)
        if(folder MATCHES "^/|//|/$" OR folder MATCHES "(^|/)\\.\\.?(/|$)")
          message(FATAL_ERROR "${at}: '${folder}' is not a plain relative path")
        endif()
        if(folder IN_LIST split_folders)
          message(FATAL_ERROR "${at}: '${folder}' is named twice in the split")
        endif()
        list(APPEND split_folders ${folder})
      endforeach()
      list(APPEND splits ${name})
      set(split_${name} ${words})
      set(split_line_${name} ${number})
      set(VORNIC_SPLIT_${name} ${words} PARENT_SCOPE)
    elseif(key MATCHES "^(release-sources|compile|compile-gcc|warnings|warnings-gcc|debug|link)$")
      if(key IN_LIST seen)
        message(FATAL_ERROR "${at}: '${key}' is set twice")
      endif()
      list(APPEND seen ${key})
      string(REPLACE "-" "_" key ${key})
      set(VORNIC_PLUGIN_${key} ${words} PARENT_SCOPE)
    else()
      message(FATAL_ERROR "${at}: unknown setting '${key}'")
    endif()
  endforeach()
  # Each file goes to the split unit that names the deepest folder holding
  # it, so the split must name every folder of the units, and theirs only.
  list(LENGTH splits count)
  if(count EQUAL 1)
    message(FATAL_ERROR "${file}:${split_line_${splits}}: a split of one unit")
  endif()
  foreach(name IN LISTS splits)
    foreach(folder IN LISTS split_${name})
      set(inside FALSE)
      foreach(unit IN LISTS units)
        foreach(above IN LISTS unit_${unit})
          string(FIND "${folder}/" "${above}/" where)
          if(where EQUAL 0)
            set(inside TRUE)
          endif()
        endforeach()
      endforeach()
      if(NOT inside)
        message(FATAL_ERROR "${file}:${split_line_${name}}: split unit '${name}' compiles '${folder}', which no unit does")
      endif()
    endforeach()
  endforeach()
  if(splits)
    foreach(unit IN LISTS units)
      foreach(folder IN LISTS unit_${unit})
        if(NOT folder IN_LIST split_folders)
          message(FATAL_ERROR "${file}:${unit_line_${unit}}: the split leaves out '${folder}' of unit '${unit}'")
        endif()
      endforeach()
    endforeach()
  endif()
  set(VORNIC_PLUGIN_UNITS ${units} PARENT_SCOPE)
  set(VORNIC_PLUGIN_SPLITS ${splits} PARENT_SCOPE)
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
    list(TRANSFORM sources REPLACE "^(.+)$" "#include \"\\1\"\n")
    list(JOIN sources "" includes)
    string(APPEND content "${includes}")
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

# The compile options of plugin.build, with its g++ ones for g++. Its debug
# options join when the build type asked for is Debug or RelWithDebInfo; with
# no build type asked for, -g0 takes back the -g of the tests' default one.
function(vornic_plugin_compile_options target)
  if(VORNIC_PLUGIN_DEBUG_INFO)
    set(debug "$<$<CONFIG:Debug,RelWithDebInfo>:${VORNIC_PLUGIN_debug}>")
  else()
    set(debug -g0)
  endif()
  set(compile ${VORNIC_PLUGIN_compile})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND compile ${VORNIC_PLUGIN_compile_gcc})
  endif()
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
