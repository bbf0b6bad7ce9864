// The little of ELF the linker reads: where a section of an object or a
// library lies, for files of either class (ELF32, ELF64) and byte order; and
// the compiler version at the head of rustc's crate metadata.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vornic::linker {

struct ElfSection {
  std::uint64_t offset;
  std::uint64_t size;
};

// Finds section `name` of the file open at `fd`; false when the file is no
// ELF file or has no such section. Reads only the headers.
bool find_elf_section(int fd, const char* name, ElfSection* out);

// Whether the file at `path` is an ELF file with a `.rustc` section (crate
// metadata).
bool holds_crate_metadata(const char* path);

// The compiler version at the head of crate metadata (a `.rustc` section),
// such as `rustc 1.95.0 (59807616e 2026-04-14)`; null when there is none.
char* metadata_rustc_version(const unsigned char* metadata, std::size_t size);

}  // namespace vornic::linker
