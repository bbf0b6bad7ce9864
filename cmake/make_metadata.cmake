# Run as `cmake -P`: compiles the stub crate with RUSTC and writes, into DIR,
# metadata.bin (the stub's .rustc section), crate_id.txt (its hex id)
# and metadata.S, which puts both symbols of the plug-in in place.
file(MAKE_DIRECTORY ${DIR})
execute_process(
  COMMAND ${RUSTC} --crate-type proc-macro --crate-name vornic_macros --edition 2021
          -C opt-level=0 -o ${DIR}/stub.so ${STUB}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling the metadata stub failed:\n${err}")
endif()
execute_process(
  COMMAND ${OBJCOPY} --dump-section .rustc=${DIR}/metadata.bin ${DIR}/stub.so ${DIR}/stub.copy.so
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "extracting .rustc failed:\n${err}")
endif()
execute_process(COMMAND ${NM} -D --defined-only ${DIR}/stub.so OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
string(REGEX MATCH "rust_metadata_vornic_macros_([0-9a-f]+)" _ "${syms}")
set(id "${CMAKE_MATCH_1}")
# The id is a hex number; rustc prints it without leading zeros.
if(NOT id MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "no crate id in the stub's symbols:\n${syms}")
endif()
file(SIZE ${DIR}/metadata.bin size)
if(size EQUAL 0)
  message(FATAL_ERROR "the stub has an empty .rustc section")
endif()
file(REMOVE ${DIR}/stub.copy.so)
file(WRITE ${DIR}/crate_id.txt "${id}")
file(WRITE ${DIR}/metadata.S
"/* Written by make_metadata.cmake for crate id ${id}. */
    .section .rustc,\"\",@progbits
    .globl rust_metadata_vornic_macros_${id}
    .type rust_metadata_vornic_macros_${id}, @object
rust_metadata_vornic_macros_${id}:
    .incbin \"${DIR}/metadata.bin\"
    .size rust_metadata_vornic_macros_${id}, ${size}

    /* The macro table header: a pointer to the entries and their count. */
    .section .data.rel.ro.vornic_decls,\"aw\"
    .balign 8
    .globl __rustc_proc_macro_decls_${id}__
    .type __rustc_proc_macro_decls_${id}__, @object
__rustc_proc_macro_decls_${id}__:
    .quad vornic_macro_table
    .quad 2
    .size __rustc_proc_macro_decls_${id}__, 16

    .section .note.GNU-stack,\"\",@progbits
")
