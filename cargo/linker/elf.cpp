/*
 * Finds a named section in an ELF file, and reads the version string that opens rustc's metadata.
 * The identification bytes choose a Layout and a byte order, through which all later fields are
 * read; the section headers then lead to the name table, and a scan compares names. Offsets and
 * sizes come from the file, so they are checked against its size before they are used.
 */
#include "cargo/linker/elf.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cargo/linker/support.hpp"

namespace vornic::linker {
namespace {

// Reads fields of either byte order.
struct Fields {
  bool big_endian;

  // The bytes 01 02 give 0x0102 in a big-endian file and 0x0201 in a little-endian one, whatever
  // the byte order of the machine running this.
  std::uint64_t read(const unsigned char* at, int size) const {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
      int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
      value |= static_cast<std::uint64_t>(at[i]) << shift;
    }
    return value;
  }
};

// Where the fields lie in the file and section headers of one ELF class.
struct Layout {
  int address;  // size of an address or offset field
  std::size_t file_header;
  std::size_t shoff, shentsize, shnum, shstrndx;
  // The least a section header entry may measure. Files may declare larger entries, so the scan
  // steps by the declared size and reads only this much of each.
  std::size_t min_section_header;
  std::size_t sh_offset, sh_size, sh_link;
};
constexpr Layout kElf32 = {4, 52, 0x20, 0x2e, 0x30, 0x32, 40, 0x10, 0x14, 0x18};
constexpr Layout kElf64 = {8, 64, 0x28, 0x3a, 0x3c, 0x3e, 64, 0x18, 0x20, 0x28};

// pread may return fewer bytes than asked, so this loops until all have come; an error or an early
// end of file is a failure. The descriptor's own position does not move.
bool read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* at = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = pread(fd, at, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

bool find_elf_section(int fd, const char* name, ElfSection* out) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  unsigned char ident[64];
  // 52 bytes is the smaller of the two file headers, enough to learn the class. The header is read
  // again below at its full length, up to 64 bytes.
  if (file_size < 52 || !read_at(fd, ident, 52, 0) ||
      std::memcmp(ident,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return false;
  if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return false;
  const Layout& layout = ident[4] == 1 ? kElf32 : kElf64;
  const Fields fields{ident[5] == 2};
  if (file_size < layout.file_header || !read_at(fd, ident, layout.file_header, 0)) return false;
  const std::uint64_t shoff = fields.read(ident + layout.shoff, layout.address);
  const std::uint64_t entsize = fields.read(ident + layout.shentsize, 2);
  std::uint64_t count = fields.read(ident + layout.shnum, 2);
  std::uint64_t names_index = fields.read(ident + layout.shstrndx, 2);
  // An offset of zero means the file has no section headers.
  if (shoff == 0 || entsize < layout.min_section_header || shoff > file_size) return false;

  unsigned char header[64];
  auto section = [&](std::uint64_t index, ElfSection* where, std::uint64_t* name_at, std::uint64_t* link) {
    std::uint64_t at = shoff + index * entsize;
    // The index is bounded first, so index * entsize stays below the file size and the sum for
    // `at` cannot wrap.
    if (index >= file_size / entsize || at + layout.min_section_header > file_size) return false;
    if (!read_at(fd, header, layout.min_section_header, at)) return false;
    *name_at = fields.read(header, 4);
    where->offset = fields.read(header + layout.sh_offset, layout.address);
    where->size = fields.read(header + layout.sh_size, layout.address);
    *link = fields.read(header + layout.sh_link, 4);
    return true;
  };
  ElfSection first;
  std::uint64_t first_name, first_link;
  if (!section(0, &first, &first_name, &first_link)) return false;
  // Past 0xff00 sections the counts move into the first section header.
  if (count == 0) count = first.size;
  // The index field has only 16 bits; 0xffff says that the real index is in the link field of
  // section 0.
  if (names_index == 0xffff) names_index = first_link;

  ElfSection names;
  std::uint64_t unused_name, unused_link;
  if (!section(names_index, &names, &unused_name, &unused_link)) return false;
  // Subtracting after the offset check avoids a sum that could wrap. The SIZE_MAX test keeps the
  // size within size_t, with room for the added NUL.
  if (names.offset > file_size || names.size > file_size - names.offset || names.size >= SIZE_MAX) return false;
  const auto names_size = static_cast<std::size_t>(names.size);
  auto* table = static_cast<char*>(allocate(names_size + 1));
  if (!read_at(fd, table, names_size, names.offset)) return false;
  // Ends a last name that the file left unterminated, so that strcmp stays within the table.
  table[names_size] = '\0';

  for (std::uint64_t i = 0; i < count; ++i) {
    ElfSection candidate;
    std::uint64_t name_at, link;
    if (!section(i, &candidate, &name_at, &link)) return false;
    if (name_at < names.size && std::strcmp(table + name_at, name) == 0) {
      // The first section of that name decides: if its range leaves the file, the search fails and
      // `out` is untouched.
      if (candidate.offset > file_size || candidate.size > file_size - candidate.offset) return false;
      *out = candidate;
      return true;
    }
  }
  return false;
}

bool holds_crate_metadata(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ElfSection section;
  bool found = find_elf_section(fd, ".rustc", &section);
  close(fd);
  return found;
}

char* metadata_rustc_version(const unsigned char* metadata, std::size_t size) {
  // A library's section wraps the metadata in a header of its own; both
  // headers are the magic, a format byte and a 64-bit length or position.
  std::size_t at = 0;
  while (size - at >= 16 && std::memcmp(metadata + at, "rust\0\0\0", 7) == 0) at += 16;
  // The version string, after its LEB128 length.
  std::size_t length = 0;
  // Seven bits per byte, lowest first: 0x85 0x01 is 5 + 128 = 133. At most four bytes are taken,
  // so the length stays under 2^28; a longer encoding gives null.
  for (int shift = 0; shift < 28; shift += 7) {
    if (at == size) return nullptr;
    unsigned char byte = metadata[at++];
    length |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      // The length is checked against the bytes left and the prefix's six before the comparison
      // reads them.
      if (length > size - at || length < 6 || std::memcmp(metadata + at, "rustc ", 6) != 0) return nullptr;
      return copy(reinterpret_cast<const char*>(metadata + at), length);
    }
  }
  return nullptr;
}

}  // namespace vornic::linker
