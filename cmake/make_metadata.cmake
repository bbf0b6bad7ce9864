# Run as `cmake -P`: compiles the stub crate with RUSTC and writes, into DIR,
# metadata.bin (the stub's .rustc section), crate_id.txt (its hex id),
# metadata.S, which puts the metadata symbol in place in the object format
# FORMAT (elf, the default; coff; macho), and what the link needs to export the
# macro table header under the compiler's name for it:
#   elf        link.rsp    `--defsym=__rustc_proc_macro_decls_<id>__=vornic_proc_macro_decls`
#                          (and `--require-defined=vornic_proc_macro_decls`), for the linker
#   coff       exports.def the two exported names, the header as an alias of
#                          vornic_proc_macro_decls (GNU ld for PE exports a
#                          --defsym symbol at a wrong address: it is absolute there)
#   macho      link.rsp    `-alias` for the header, `-exported_symbols_list exports.txt`, for ld64
if(NOT FORMAT)
  set(FORMAT elf)
endif()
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

set(metadata rust_metadata_vornic_macros_${id})
set(header __rustc_proc_macro_decls_${id}__)
# --require-defined keeps the header through --gc-sections (an alias is no
# reference) and fails the link when it is missing.
# The linker reads the ELF response file (-Wl,@file: clang would read a bare @file as its own).
set(defsym "--require-defined=vornic_proc_macro_decls\n--defsym=${header}=vornic_proc_macro_decls\n")
if(FORMAT STREQUAL "elf")
  # Not allocated: rustc reads the section from the file, as it writes its own.
  set(asm
"    .section .rustc,\"\",%progbits
    .globl ${metadata}
    .type ${metadata}, %object
${metadata}:
    .incbin \"${DIR}/metadata.bin\"
    .size ${metadata}, . - ${metadata}

    .section .note.GNU-stack,\"\",%progbits
")
  file(WRITE ${DIR}/link.rsp "${defsym}")
elseif(FORMAT STREQUAL "coff")
  # Read-only initialised data (0x40000040), found by its exact name.
  set(asm
"    .section .rustc,\"dr\"
    .globl ${metadata}
${metadata}:
    .incbin \"${DIR}/metadata.bin\"
")
  file(WRITE ${DIR}/exports.def "EXPORTS\n    ${header} = vornic_proc_macro_decls DATA\n    ${metadata} DATA\n")
elseif(FORMAT STREQUAL "macho")
  # Mach-O names carry a leading underscore; rustc's own section is __DATA,.rustc.
  set(asm
"    .section __DATA,.rustc
    .globl _${metadata}
_${metadata}:
    .incbin \"${DIR}/metadata.bin\"
")
  file(WRITE ${DIR}/link.rsp "-alias\n_vornic_proc_macro_decls\n_${header}\n-exported_symbols_list\n${DIR}/exports.txt\n")
  file(WRITE ${DIR}/exports.txt "_${header}\n_${metadata}\n")
else()
  message(FATAL_ERROR "make_metadata.cmake: unknown object format '${FORMAT}'")
endif()
file(WRITE ${DIR}/metadata.S "/* Written by make_metadata.cmake for crate id ${id}. */\n${asm}")
