// Response files (`@FILE`), as GNU tools write and read them: words separated
// by white space, with quotes and backslashes for the characters in a word.
#pragma once
#include "cargo/linker/support.hpp"

namespace vornic::linker {

// Appends `args` to `out` with every `@FILE` that names a file replaced by the
// words of that file; returns whether any was.
bool expand_response_files(const char* const* args, int count, List* out);

// Writes `args` as a response file at `path`; fails the link when it cannot.
void write_response_file(const char* path, const List& args);

}  // namespace vornic::linker
