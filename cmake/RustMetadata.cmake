# Crate metadata for the plug-in. rustc reads a proc-macro crate's metadata
# from the `.rustc` section of the library before it loads it; the format is
# private to each compiler build, so we let the target rustc write it: it
# compiles a stub crate that declares the two macros and carries their docs,
# and we keep only the stub's `.rustc` bytes and its crate id. The stub's code
# is thrown away.
function(vornic_rust_metadata)
  cmake_parse_arguments(ARG "" "RUSTC;STUB;DIR;TARGET;OUT_ASM;OUT_ID_FILE" "" ${ARGN})
  set(dir ${ARG_DIR})
  set(asm ${dir}/metadata.S)
  set(id_file ${dir}/crate_id.txt)
  add_custom_command(
    OUTPUT ${asm} ${id_file}
    COMMAND ${CMAKE_COMMAND}
      -DRUSTC=${ARG_RUSTC} -DSTUB=${ARG_STUB} -DDIR=${dir}
      -DOBJCOPY=${CMAKE_OBJCOPY} -DNM=${CMAKE_NM}
      -P ${CMAKE_SOURCE_DIR}/cmake/make_metadata.cmake
    DEPENDS ${ARG_STUB} ${CMAKE_SOURCE_DIR}/cmake/make_metadata.cmake
    COMMENT "Writing crate metadata with ${ARG_RUSTC}"
    VERBATIM)
  # For libraries defined in other directories, which cannot depend on the
  # command's output directly.
  add_custom_target(${ARG_TARGET} DEPENDS ${asm} ${id_file})
  set(${ARG_OUT_ASM} ${asm} PARENT_SCOPE)
  set(${ARG_OUT_ID_FILE} ${id_file} PARENT_SCOPE)
endfunction()
