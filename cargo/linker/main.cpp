// The linker of the vornic_macros package's own link.
//
// The build script (cargo/build.rs) compiles this program to
// OUT_DIR/linker/ld.bfd and asks the C compiler driver for `-fuse-ld=bfd -B
// OUT_DIR/linker`, so that the driver runs it with the whole linker command
// line. For the link that carries the marker option, it links the plug-in as
// the link plan beside it says (plugin_link.hpp), or takes the prebuilt
// library the plan names, and hands the result to the linker that would have
// run (handoff.hpp). Any other link is handed over unchanged.
//
// The marker is an option no other linker knows: if something puts another
// linker in this one's place, the link fails instead of building the stub's
// own Rust macros, which would return their input unchanged.
//
// `ld.bfd --vornic-check-prebuilt FILE VERSION` refuses, in the words the
// user reads, a prebuilt library whose crate metadata is not of the compiler
// VERSION names (`rustc -V`); the build script asks it of VORNIC_MACROS_LIB.
//
// The program needs only the C library (no C++ runtime, no exceptions): the
// link runs it in whatever environment the link runs in.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cargo/linker/elf.hpp"
#include "cargo/linker/handoff.hpp"
#include "cargo/linker/link_plan.hpp"
#include "cargo/linker/plugin_link.hpp"
#include "cargo/linker/response_file.hpp"

namespace vornic::linker {
namespace {

constexpr const char* kMarker = "--vornic-macros-link";
constexpr const char* kCheckPrebuilt = "--vornic-check-prebuilt";

// The folder this program lives in, which holds the link plan.
const char* own_folder(const char* argv0) {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof path) return parent(copy(path, static_cast<std::size_t>(n)));
  return parent(argv0);
}

// The compiler version in the crate metadata of `library`; null when it has none.
const char* metadata_version(const char* library) {
  int fd = open(library, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  ElfSection section;
  unsigned char head[512];
  std::size_t size = 0;
  if (find_elf_section(fd, ".rustc", &section)) {
    size = section.size < sizeof head ? static_cast<std::size_t>(section.size) : sizeof head;
    if (pread(fd, head, size, static_cast<off_t>(section.offset)) != static_cast<ssize_t>(size)) size = 0;
  }
  close(fd);
  return size == 0 ? nullptr : metadata_rustc_version(head, size);
}

// `rustc 1.95.0 (...)` without its `rustc `.
const char* release_of(const char* version) {
  const char* release = after(version, "rustc ");
  return release != nullptr ? release : version;
}

int check_prebuilt(const char* library, const char* rustc_version) {
  struct stat status;
  if (stat(library, &status) != 0) {
    int error = errno;
    fail(
        "VORNIC_MACROS_LIB=%s: %s (os error %d); point it at a libvornic_macros.so built by CMake, or unset it to "
        "build the plug-in",
        library, std::strerror(error), error);
  }
  const char* built_for = metadata_version(library);
  if (built_for == nullptr) {
    fail("VORNIC_MACROS_LIB=%s holds no crate metadata; point it at a libvornic_macros.so built by CMake", library);
  }
  if (std::strcmp(built_for, rustc_version) != 0) {
    fail(
        "VORNIC_MACROS_LIB=%s was built for rustc %s, cargo runs rustc %s; rebuild it with that rustc "
        "(cmake -DVORNIC_RUSTC=...) or unset VORNIC_MACROS_LIB to build the plug-in from source",
        library, release_of(built_for), release_of(rustc_version));
  }
  return 0;
}

void copy_file(const char* from, const char* to) {
  std::size_t size;
  char* data = read_file(from, &size);
  if (data == nullptr) fail("cannot read %s: %s", from, std::strerror(errno));
  int fd = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) fail("cannot write %s: %s", to, std::strerror(errno));
  for (std::size_t at = 0; at < size;) {
    ssize_t n = write(fd, data + at, size - at);
    if (n <= 0) fail("cannot write %s: %s", to, std::strerror(errno));
    at += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) fail("cannot write %s: %s", to, std::strerror(errno));
}

}  // namespace
}  // namespace vornic::linker

int main(int argc, char** argv) {
  using namespace vornic::linker;
  if (argc == 4 && std::strcmp(argv[1], kCheckPrebuilt) == 0) return check_prebuilt(argv[2], argv[3]);

  List args;
  bool from_response_file = expand_response_files(argv + 1, argc - 1, &args);
  const char* plan_path = concat(own_folder(argv[0]), "/link-plan");
  LinkPlan plan;
  bool have_plan = read_link_plan(plan_path, &plan);

  std::size_t marker = 0;
  while (marker < args.size && std::strcmp(args.items[marker], kMarker) != 0) ++marker;
  if (marker == args.size) {
    List unchanged;
    for (int i = 1; i < argc; ++i) unchanged.push(argv[i]);
    run_linker(handoff_linker(have_plan ? &plan : nullptr), unchanged);
  }
  if (!have_plan) fail("the link plan %s is missing; build the package again", plan_path);
  std::memmove(args.items + marker, args.items + marker + 1, (args.size - marker - 1) * sizeof(const char*));
  --args.size;

  const char* output = option_value(args, "-o");
  if (output == nullptr) fail("the link has no output (-o)");
  if (plan.prebuilt != nullptr) {
    copy_file(plan.prebuilt, output);
    return 0;
  }
  List command = plugin_link(args, plan);
  if (from_response_file) {
    // The command was too long to pass as arguments; so is this one. It goes
    // into rustc's temporary folder, beside the version script.
    const char* file = concat(parent(option_value(args, "--version-script")), "/vornic-link-args");
    write_response_file(file, command);
    command = List{};
    command.push(concat("@", file));
  }
  run_linker(handoff_linker(&plan), command);
}
