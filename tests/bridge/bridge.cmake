# The bridge tables and their generator (bridge_gen_test.py): the generator
# reproduces each checked-in table from the compiler's own bridge source,
# plain (Debian's rust-web-src, beside Debian's rustc) or as rustdoc renders
# it (rustup's toolchains); it refuses what it does not understand; and a
# build for a release with no checked-in table reads the toolchain's own
# bridge source and works end to end. Tests whose sources are missing report
# themselves skipped.
set(_bg python3 ${CMAKE_CURRENT_LIST_DIR}/bridge_gen_test.py)
set(_bg_tables ${CMAKE_SOURCE_DIR}/host/bridge_tables)
set(_bg_missing ${CMAKE_BINARY_DIR}/no-such-source)
set(_bg_refusal_sources "")

foreach(release 1.85 1.96)
  vornic_toolchain_from_debian(${release} _bg_rustc)
  set(_bg_source ${_bg_missing}/debian-${release})
  if(_bg_rustc)
    get_filename_component(_bg_usr "${_bg_rustc}/../.." ABSOLUTE)
    set(_bg_source ${_bg_usr}/lib/rustlib/src/rust/library/proc_macro)
    set(_bg_unknown_rustc "${_bg_rustc}")
  endif()
  list(APPEND _bg_refusal_sources --source ${_bg_source})
  add_test(NAME bridge_table_debian-${release}
    COMMAND ${_bg} reproduce --gen ${VORNIC_BRIDGE_GEN_EXE} --release ${release} --source ${_bg_source}
      --tables ${_bg_tables})
endforeach()

foreach(channel stable nightly)
  vornic_toolchain_from_rustup(${channel} _bg_rustc)
  set(_bg_source ${_bg_missing}/rustup-${channel})
  set(_bg_release 0.0)
  if(_bg_rustc)
    vornic_toolchain_describe("${_bg_rustc}" _bg)
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" _bg_release "${_bg_RELEASE}")
    set(_bg_source ${_bg_SYSROOT}/share/doc/rust/html/src/proc_macro)
  endif()
  list(APPEND _bg_refusal_sources --source ${_bg_source})
  add_test(NAME bridge_table_rustup-${channel}
    COMMAND ${_bg} reproduce --gen ${VORNIC_BRIDGE_GEN_EXE} --release ${_bg_release} --source ${_bg_source}
      --tables ${_bg_tables})
endforeach()

add_test(NAME bridge_gen_refuses COMMAND ${_bg} refuses --gen ${VORNIC_BRIDGE_GEN_EXE} ${_bg_refusal_sources})

# Debian's 1.96, its table withheld: rust-web-src is its rust-src.
vornic_toolchain_from_debian(1.96 _bg_rustc)
if(NOT _bg_rustc)
  set(_bg_rustc ${_bg_missing}/debian-1.96/rustc)
endif()
add_test(NAME bridge_unknown_release
  COMMAND ${_bg} unknown-release --gen ${VORNIC_BRIDGE_GEN_EXE} --rustc ${_bg_rustc} --tables ${_bg_tables}
    --source-dir ${CMAKE_SOURCE_DIR})
set_tests_properties(bridge_unknown_release PROPERTIES TIMEOUT 1200 LABELS "bridge;e2e")

set_tests_properties(bridge_table_debian-1.85 bridge_table_debian-1.96 bridge_table_rustup-stable
  bridge_table_rustup-nightly bridge_gen_refuses bridge_unknown_release PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(bridge_table_debian-1.85 bridge_table_debian-1.96 bridge_table_rustup-stable
  bridge_table_rustup-nightly bridge_gen_refuses PROPERTIES TIMEOUT 120 LABELS bridge)
