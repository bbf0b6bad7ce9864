# plugin.build is read strictly: the cases every reader of it must meet.
add_test(NAME build.plugin_build
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/plugin_build_test.py --cmake ${CMAKE_COMMAND})
