/*
 * Fills a LinkPlan by walking the file's bytes once as key and value pairs. The strings are not
 * copied: the plan points into the buffer read_file returned, so that buffer must stay allocated
 * while the plan is used.
 */
#include "cargo/linker/link_plan.hpp"

#include <cerrno>
#include <cstring>

namespace vornic::linker {

bool read_link_plan(const char* path, LinkPlan* plan) {
  std::size_t size;
  char* text = read_file(path, &size);
  if (text == nullptr) {
    if (errno == ENOENT) return false;
    fail("cannot read the link plan %s: %s", path, std::strerror(errno));
  }
  std::size_t at = 0;
  while (at < size) {
    const char* key = text + at;
    at += std::strlen(key) + 1;
    // The NUL that read_file adds bounds both strlen calls, even when the last string has none.
    if (at >= size) fail("the link plan %s ends inside an entry", path);
    const char* value = text + at;
    at += std::strlen(value) + 1;
    if (std::strcmp(key, "prebuilt") == 0) {
      plan->prebuilt = value;
    } else if (std::strcmp(key, "input") == 0) {
      plan->inputs.push(value);
    } else if (std::strcmp(key, "option") == 0) {
      plan->options.push(value);
    } else if (std::strcmp(key, "ld-path") == 0) {
      plan->ld_path = value;
    } else if (std::strcmp(key, "fuse-ld") == 0) {
      plan->fuse_ld = value;
    } else {
      fail("the link plan %s has an unknown entry '%s'", path, key);
    }
  }
  return true;
}

}  // namespace vornic::linker
