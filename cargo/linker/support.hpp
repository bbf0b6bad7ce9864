// What every part of the linker uses: failing with a message, growable lists
// of C strings, and small string helpers. The program ends in exec or exit, so
// nothing it allocates is ever freed.
#pragma once
#include <cstddef>

namespace vornic::linker {

// Prints "vornic_macros: MESSAGE" and exits with status 1.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void fail(const char* format, ...);

// Memory that lives until the program ends; fails when there is none.
void* allocate(std::size_t size);
void* reallocate(void* memory, std::size_t size);

// A growable list of C strings.
struct List {
  const char** items = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;

  void push(const char* item);
  void append(const List& other);
};

// A new string: the concatenation of up to four parts.
char* concat(const char* a, const char* b, const char* c = "", const char* d = "");
// A new string: the first `length` bytes of `text`.
char* copy(const char* text, std::size_t length);
// The rest of `text` after `prefix`, or null when `text` does not start with it.
const char* after(const char* text, const char* prefix);
bool ends_with(const char* text, const char* suffix);
// The folder part of `path` ("." when it has none).
char* parent(const char* path);

// The whole contents of the file at `path`, with a NUL after them; null when it
// cannot be read (errno says why).
char* read_file(const char* path, std::size_t* size);

}  // namespace vornic::linker
