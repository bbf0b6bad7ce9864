# Reads one plugin.build file with the build's own reader and prints what it
# read, one `key: values` line each: cmake -DFILE=PATH -P read_plugin_build.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PluginBuild.cmake)
vornic_read_plugin_build(${FILE})
foreach(unit IN LISTS VORNIC_PLUGIN_UNITS)
  list(JOIN VORNIC_UNIT_${unit} " " folders)
  message(NOTICE "unit ${unit}: ${folders}")
endforeach()
foreach(key release_sources compile warnings warnings_gcc debug link)
  list(JOIN VORNIC_PLUGIN_${key} " " values)
  message(NOTICE "${key}: ${values}")
endforeach()
