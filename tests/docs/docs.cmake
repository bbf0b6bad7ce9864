# The plug-in's documentation as rustdoc (of VORNIC_RUSTC's toolchain) renders
# it for a crate that re-exports the macros, and the examples of the docs and
# the package READMEs as doc tests (rustdoc_test.py).
# toolchain/toolchain.cmake registers the same test for each toolchain of the matrix.
add_test(NAME docs
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/rustdoc_test.py
    --plugin $<TARGET_FILE:vornic_macros>
    --rustc ${VORNIC_RUSTC}
    --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(docs PROPERTIES TIMEOUT 300 LABELS docs)

# The README's "Using it with rustc" commands, run as the README writes them
# in a copy of the repository (readme_rustc_test.py).
add_test(NAME docs.readme_rustc
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/readme_rustc_test.py
    --rustc ${VORNIC_RUSTC}
    --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(docs.readme_rustc PROPERTIES TIMEOUT 600 LABELS docs)
