# Checks of the source itself: includes point one way, every product file
# compiles on its own with the plug-in's options, and the format.
add_test(NAME code.layers
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/layers.py --source-dir ${CMAKE_SOURCE_DIR})
set(_vornic_alone_options ${VORNIC_PLUGIN_compile} ${VORNIC_PLUGIN_warnings})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND _vornic_alone_options ${VORNIC_PLUGIN_compile_gcc} ${VORNIC_PLUGIN_warnings_gcc})
endif()
add_test(NAME code.compile_alone
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/compile_alone.py --cxx ${CMAKE_CXX_COMPILER}
          --source-dir ${CMAKE_SOURCE_DIR} --jobs 4 -- ${_vornic_alone_options})
set_tests_properties(code.compile_alone PROPERTIES TIMEOUT 600)
# Every tracked C++ file as .clang-format says; skipped without clang-format 14.
add_test(NAME code.format COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/format.py --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(code.format PROPERTIES SKIP_RETURN_CODE 77)
