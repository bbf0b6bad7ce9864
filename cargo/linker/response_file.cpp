/*
 * Expands response files into argument lists and writes lists back so that the splitter here
 * recovers the same words. Words read from a file point into its buffer and are not expanded
 * again, even when one starts with `@`.
 */
#include "cargo/linker/response_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vornic::linker {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Splits `text` into words in place, each ending at a NUL written over what
// followed it.
void split_words(char* text, List* out) {
  char* read = text;
  while (*read != '\0') {
    while (is_space(*read)) ++read;
    if (*read == '\0') break;
    char* word = read;
    char* write = read;
    char quote = '\0';
    while (*read != '\0' && (quote != '\0' || !is_space(*read))) {
      char c = *read++;
      if (c == '\\' && *read != '\0') {
        *write++ = *read++;
      } else if (quote == '\0' && (c == '\'' || c == '"')) {
        quote = c;
      } else if (c == quote) {
        quote = '\0';
      } else {
        *write++ = c;
      }
    }
    // Step over the separator first: when nothing was removed, write points at it, and the NUL
    // written there would end the outer loop after this word.
    if (*read != '\0') ++read;
    *write = '\0';
    out->push(word);
  }
}

}  // namespace

bool expand_response_files(const char* const* args, int count, List* out) {
  bool expanded = false;
  for (int i = 0; i < count; ++i) {
    const char* file = after(args[i], "@");
    struct stat info;
    // An `@name` with no regular file behind it stays an ordinary argument.
    if (file == nullptr || stat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
      out->push(args[i]);
      continue;
    }
    std::size_t size;
    char* text = read_file(file, &size);
    if (text == nullptr) fail("cannot read the response file %s: %s", file, std::strerror(errno));
    split_words(text, out);
    expanded = true;
  }
  return expanded;
}

void write_response_file(const char* path, const List& args) {
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) fail("cannot write %s: %s", path, std::strerror(errno));
  for (std::size_t i = 0; i < args.size; ++i) {
    // Without the quotes an empty word would be a blank line, which reads back as no word.
    if (args.items[i][0] == '\0') std::fputs("''", file);
    for (const char* c = args.items[i]; *c != '\0'; ++c) {
      if (is_space(*c) || *c == '\\' || *c == '\'' || *c == '"') std::fputc('\\', file);
      std::fputc(*c, file);
    }
    std::fputc('\n', file);
  }
  if (std::fclose(file) != 0) fail("cannot write %s: %s", path, std::strerror(errno));
}

}  // namespace vornic::linker
