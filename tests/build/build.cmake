# plugin.build is read strictly: the cases both readers of it (CMake's and
# the cargo build script's) must meet.
add_test(NAME build.plugin_build
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/plugin_build_test.py --cmake ${CMAKE_COMMAND} --rustc ${VORNIC_RUSTC})
