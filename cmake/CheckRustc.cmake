# Refuses a rustc whose proc-macro bridge this plug-in does not speak.
# The wire format (method list, encodings, entry layout) is that of rustc
# 1.95 through 1.97; other releases may have reordered or changed it.
set(VORNIC_BRIDGE_RELEASES "1.95;1.96;1.97")

function(vornic_check_rustc rustc)
  execute_process(COMMAND "${rustc}" -vV
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vornic_macros: cannot run '${rustc} -vV': ${err}")
  endif()
  string(REGEX MATCH "release: ([0-9]+)\\.([0-9]+)\\.([0-9]+)([^\n]*)" _ "${out}")
  set(release "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
  set(minor "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
  string(REGEX MATCH "host: ([^\n]+)" _ "${out}")
  set(host "${CMAKE_MATCH_1}")
  if(NOT minor IN_LIST VORNIC_BRIDGE_RELEASES)
    list(JOIN VORNIC_BRIDGE_RELEASES ", " known)
    message(FATAL_ERROR
      "vornic_macros: ${rustc} is rustc ${release}; this plug-in speaks the proc-macro "
      "bridge of rustc ${known} only. Point VORNIC_RUSTC (or RUSTC) at one of those.")
  endif()
  if(NOT host STREQUAL "x86_64-unknown-linux-gnu")
    message(FATAL_ERROR "vornic_macros: rustc host ${host} is not supported (x86_64-unknown-linux-gnu only)")
  endif()
  set(VORNIC_RUSTC_RELEASE "${release}" PARENT_SCOPE)
  message(STATUS "vornic_macros: building for rustc ${release} (${rustc})")
endfunction()
