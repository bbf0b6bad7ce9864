# What the built plug-in exports, and what it runs at load, read off the
# library with readelf.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(VORNIC_READELF NAMES readelf ${CMAKE_READELF} REQUIRED)

add_test(NAME exports.symbols
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_exports.py symbols
          ${VORNIC_READELF} $<TARGET_FILE:vornic_macros> ${VORNIC_CRATE_ID_FILE})
add_test(NAME exports.initializers
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_exports.py initializers
          ${VORNIC_READELF} $<TARGET_FILE:vornic_macros>)
