# Crate metadata for the plug-in. rustc reads a proc-macro crate's metadata
# from the `.rustc` section of the library before it loads it; the format is
# private to each compiler build, so we let the target rustc write it: it
# compiles a stub crate that declares the two macros and carries their docs,
# and we keep only the stub's `.rustc` bytes and its crate id. The stub's code
# is thrown away. The metadata object is written in the target's object
# format (VORNIC_OBJECT_FORMAT); OUT_LINK_FILES names what its link takes
# besides (cmake/make_metadata.cmake): the response file with the header's
# alias or, on Windows, the export file.
if(WIN32)
  set(VORNIC_OBJECT_FORMAT coff)
elseif(APPLE)
  set(VORNIC_OBJECT_FORMAT macho)
else()
  set(VORNIC_OBJECT_FORMAT elf)
endif()

function(vornic_rust_metadata)
  cmake_parse_arguments(ARG "" "RUSTC;STUB;DIR;TARGET;OUT_ASM;OUT_ID_FILE;OUT_LINK_FILES" "" ${ARGN})
  set(dir ${ARG_DIR})
  set(asm ${dir}/metadata.S)
  set(id_file ${dir}/crate_id.txt)
  if(VORNIC_OBJECT_FORMAT STREQUAL "coff")
    set(link_files ${dir}/exports.def)
  elseif(VORNIC_OBJECT_FORMAT STREQUAL "macho")
    set(link_files ${dir}/link.rsp ${dir}/exports.txt)
  else()
    set(link_files ${dir}/link.rsp)
  endif()
  add_custom_command(
    OUTPUT ${asm} ${id_file} ${link_files}
    COMMAND ${CMAKE_COMMAND}
      -DRUSTC=${ARG_RUSTC} -DSTUB=${ARG_STUB} -DDIR=${dir} -DFORMAT=${VORNIC_OBJECT_FORMAT}
      -DOBJCOPY=${CMAKE_OBJCOPY} -DNM=${CMAKE_NM}
      -P ${CMAKE_SOURCE_DIR}/cmake/make_metadata.cmake
    DEPENDS ${ARG_STUB} ${CMAKE_SOURCE_DIR}/cmake/make_metadata.cmake
    COMMENT "Writing crate metadata with ${ARG_RUSTC}"
    VERBATIM)
  # For libraries defined in other directories, which cannot depend on the
  # command's output directly.
  add_custom_target(${ARG_TARGET} DEPENDS ${asm} ${id_file} ${link_files})
  set(${ARG_OUT_ASM} ${asm} PARENT_SCOPE)
  set(${ARG_OUT_ID_FILE} ${id_file} PARENT_SCOPE)
  if(ARG_OUT_LINK_FILES)
    set(${ARG_OUT_LINK_FILES} ${link_files} PARENT_SCOPE)
  endif()
endfunction()
