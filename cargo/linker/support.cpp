/*
 * Supplies the failure exit, memory, string lists and file reading. Allocation either succeeds or
 * ends the program through fail, so callers need no null test; read_file instead returns null when
 * it cannot open or read the file and leaves the message to its caller. Lists store the pointers
 * they are given, not the text.
 */
#include "cargo/linker/support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vornic::linker {

void fail(const char* format, ...) {
  std::fputs("vornic_macros: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::exit(1);
}

void* allocate(std::size_t size) { return reallocate(nullptr, size); }

void* reallocate(void* memory, std::size_t size) {
  // realloc may return null for a size of zero, which would pass for a lack of memory, so one byte
  // is asked for.
  void* grown = std::realloc(memory, size == 0 ? 1 : size);
  if (grown == nullptr) fail("out of memory");
  return grown;
}

void List::push(const char* item) {
  if (size == capacity) {
    // The capacity runs 64, 128, 256 and so on. Growing may move the array, so a pointer into
    // items must not be kept across a push.
    capacity = capacity == 0 ? 64 : capacity * 2;
    items = static_cast<const char**>(reallocate(items, capacity * sizeof(const char*)));
  }
  items[size++] = item;
}

void List::append(const List& other) {
  for (std::size_t i = 0; i < other.size; ++i) push(other.items[i]);
}

char* concat(const char* a, const char* b, const char* c, const char* d) {
  const char* parts[] = {a, b, c, d};
  std::size_t length = 0;
  for (const char* part : parts) length += std::strlen(part);
  char* out = static_cast<char*>(allocate(length + 1));
  char* at = out;
  for (const char* part : parts) {
    std::size_t n = std::strlen(part);
    std::memcpy(at, part, n);
    at += n;
  }
  *at = '\0';
  return out;
}

char* copy(const char* text, std::size_t length) {
  char* out = static_cast<char*>(allocate(length + 1));
  std::memcpy(out, text, length);
  out[length] = '\0';
  return out;
}

const char* after(const char* text, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  // The result points into text. A text equal to the prefix gives an empty string, not null.
  return std::strncmp(text, prefix, n) == 0 ? text + n : nullptr;
}

bool ends_with(const char* text, const char* suffix) {
  std::size_t n = std::strlen(text);
  std::size_t m = std::strlen(suffix);
  // The length test comes first, so that the subtraction cannot lead to before the start of text.
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

char* parent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return copy(".", 1);
  // `/a/b` gives `/a`; for `/a` the only slash is the first character and is kept, giving `/`.
  return copy(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
}

char* read_file(const char* path, std::size_t* size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::size_t capacity = 4096;
  std::size_t length = 0;
  // The byte beyond capacity is reserved for the closing NUL.
  char* data = static_cast<char*>(allocate(capacity + 1));
  for (;;) {
    // Growing before the read keeps the requested count above zero; a read of zero bytes would
    // return 0 and look like the end of the file.
    if (length == capacity) {
      capacity *= 2;
      data = static_cast<char*>(reallocate(data, capacity + 1));
    }
    ssize_t n = read(fd, data + length, capacity - length);
    if (n < 0) {
      close(fd);
      return nullptr;
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  close(fd);
  data[length] = '\0';
  *size = length;
  return data;
}

}  // namespace vornic::linker
