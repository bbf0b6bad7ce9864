#include "cargo/linker/handoff.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vornic::linker {
namespace {

// An executable file that is not this program.
bool is_other_linker(const char* path) {
  struct stat candidate;
  if (stat(path, &candidate) != 0 || !S_ISREG(candidate.st_mode) || access(path, X_OK) != 0) return false;
  struct stat self;
  return stat("/proc/self/exe", &self) != 0 || self.st_dev != candidate.st_dev || self.st_ino != candidate.st_ino;
}

// `name` in the folders of the search path in the variable `variable`, the
// first that holds another linker; with `folder_name`, only in folders of that
// name.
const char* search(const char* variable, const char* name, const char* folder_name = nullptr) {
  const char* list = std::getenv(variable);
  if (list == nullptr) return nullptr;
  for (const char* at = list;; ++at) {
    const char* end = std::strchr(at, ':');
    std::size_t length = end == nullptr ? std::strlen(at) : static_cast<std::size_t>(end - at);
    char* folder = copy(at, length);
    while (length > 1 && folder[length - 1] == '/') folder[--length] = '\0';
    const char* base = std::strrchr(folder, '/');
    base = base == nullptr ? folder : base + 1;
    if (length > 0 && (folder_name == nullptr || std::strcmp(base, folder_name) == 0)) {
      char* path = concat(folder, "/", name);
      if (is_other_linker(path)) return path;
    }
    if (end == nullptr) return nullptr;
    at = end;
  }
}

// A program as the driver looks it up: a path as it is, a name on the driver's
// program path, then on PATH.
const char* program(const char* name, const char* chosen_by) {
  if (std::strchr(name, '/') != nullptr) {
    if (is_other_linker(name)) return name;
    fail("the linker %s that %s names is not an executable file", name, chosen_by);
  }
  const char* found = search("COMPILER_PATH", name);
  if (found == nullptr) found = search("PATH", name);
  if (found == nullptr) fail("the linker %s that %s names is not on PATH", name, chosen_by);
  return found;
}

const char* default_linker() {
  if (const char* lld = search("COMPILER_PATH", "ld.lld", "gcc-ld")) return lld;
  const char* const names[] = {"ld.bfd", "ld"};
  for (const char* name : names) {
    if (const char* found = search("PATH", name)) return found;
  }
  fail("no linker to hand the link to: neither rustc's ld.lld nor ld.bfd or ld on PATH; install binutils");
}

}  // namespace

const char* handoff_linker(const LinkPlan* plan) {
  const char* chosen = nullptr;
  if (plan != nullptr && plan->ld_path != nullptr) {
    chosen = program(plan->ld_path, concat("--ld-path=", plan->ld_path));
  } else if (plan != nullptr && plan->fuse_ld != nullptr) {
    const char* name = std::strchr(plan->fuse_ld, '/') != nullptr ? plan->fuse_ld : concat("ld.", plan->fuse_ld);
    chosen = program(name, concat("-fuse-ld=", plan->fuse_ld));
  }
  // gold does not export a --defsym alias that a version script names.
  if (chosen != nullptr && !ends_with(chosen, "gold")) return chosen;
  return default_linker();
}

void run_linker(const char* linker, const List& args) {
  auto** argv = static_cast<char**>(allocate((args.size + 2) * sizeof(char*)));
  argv[0] = const_cast<char*>(linker);
  for (std::size_t i = 0; i < args.size; ++i) argv[i + 1] = const_cast<char*>(args.items[i]);
  argv[args.size + 1] = nullptr;
  execv(linker, argv);
  fail("cannot run the linker %s: %s", linker, std::strerror(errno));
}

}  // namespace vornic::linker
