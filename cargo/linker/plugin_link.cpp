/*
 * Rewrites the linker command line rustc asked for into the plug-in's. The version script drives
 * it: its text gives the crate id, and its folder tells rustc's temporary objects from other
 * inputs. One walk over the arguments then keeps options and foreign inputs in their order and
 * puts the plug-in's block right after the object that holds the crate metadata.
 */
#include "cargo/linker/plugin_link.hpp"

#include <cerrno>
#include <cstring>

#include "cargo/linker/elf.hpp"

namespace vornic::linker {
namespace {

// The macro table header of src/lib/macro_table.cpp.
constexpr const char* kTableHeader = "vornic_proc_macro_decls";

// ld options whose value is the next argument.
constexpr const char* kTakesValue[] = {
    "-o",
    "-m",
    "-z",
    "-L",
    "-l",
    "-T",
    "-e",
    "-h",
    "-u",
    "-y",
    "-R",
    "-plugin",
    "-rpath",
    "-rpath-link",
    "-soname",
    "-dynamic-linker",
    "--version-script",
    "--dynamic-list",
    "-Map",
    "--sysroot",
};

// The match is exact: `-L` claims the next argument, while `-L/usr/lib` carries its value itself.
bool takes_value(const char* option) {
  for (const char* known : kTakesValue) {
    if (std::strcmp(option, known) == 0) return true;
  }
  return false;
}

// rustc's own objects (those in its temporary folder) and the Rust libraries.
bool is_rustc_input(const char* arg, const char* rustc_dir) {
  // These suffixes count in whatever folder the file lies; other names count only when their
  // folder is spelled exactly as rustc_dir.
  if (ends_with(arg, ".rlib") || ends_with(arg, ".rcgu.o") || ends_with(arg, ".rcgu.rmeta")) return true;
  char* folder = parent(arg);
  return std::strcmp(folder, rustc_dir) == 0;
}

// The hex id in `__rustc_proc_macro_decls_<id>__`.
const char* crate_id(const char* script) {
  // In `__rustc_proc_macro_decls_1a2b__`, start moves to `1a2b__` and end to the `__` after the
  // id, so the copy is `1a2b`. An empty id or one with another character than a hex digit gives
  // null.
  const char* prefix = "__rustc_proc_macro_decls_";
  const char* start = std::strstr(script, prefix);
  if (start == nullptr) return nullptr;
  start += std::strlen(prefix);
  const char* end = std::strstr(start, "__");
  if (end == nullptr || end == start) return nullptr;
  for (const char* c = start; c < end; ++c) {
    bool hex = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F');
    if (!hex) return nullptr;
  }
  return copy(start, static_cast<std::size_t>(end - start));
}

}  // namespace

const char* option_value(const List& args, const char* option) {
  const char* joined = concat(option, "=");
  for (std::size_t i = 0; i < args.size; ++i) {
    // The first occurrence decides. An option that is the last argument has no value, which gives
    // null.
    if (std::strcmp(args.items[i], option) == 0) return i + 1 < args.size ? args.items[i + 1] : nullptr;
    if (const char* value = after(args.items[i], joined)) return value;
  }
  return nullptr;
}

List plugin_link(const List& args, const LinkPlan& plan) {
  const char* script = option_value(args, "--version-script");
  if (script == nullptr) {
    fail(
        "rustc's link of the crate has no version script; this rustc links proc macros in a way the plug-in "
        "does not know");
  }
  std::size_t size;
  const char* script_text = read_file(script, &size);
  if (script_text == nullptr) fail("cannot read rustc's version script %s: %s", script, std::strerror(errno));
  const char* id = crate_id(script_text);
  if (id == nullptr) fail("rustc's version script %s names no `__rustc_proc_macro_decls_<id>__`", script);
  const char* rustc_dir = parent(script);

  List ours;
  ours.append(plan.inputs);
  // For the id 1a2b this is `--defsym=__rustc_proc_macro_decls_1a2b__=vornic_proc_macro_decls`:
  // the name rustc chose gets the address of the table header.
  ours.push(concat("--defsym=__rustc_proc_macro_decls_", id, "__=", kTableHeader));
  // A root of --gc-sections: mold does not keep what a --defsym names.
  ours.push(concat("--undefined=", kTableHeader));
  // Saving and restoring the state keeps -Bdynamic and --as-needed from reaching the arguments
  // that follow.
  const char* const libraries[] = {"--push-state", "-Bdynamic", "--as-needed", "-lm", "-lgcc_s", "-lc", "--pop-state"};
  for (const char* library : libraries) ours.push(library);
  ours.append(plan.options);

  List command;
  bool placed = false;
  for (std::size_t i = 0; i < args.size; ++i) {
    const char* arg = args.items[i];
    // An option moves together with its value; otherwise a value that lies in rustc's folder, such
    // as the -o path, would be taken for an input and dropped.
    if (takes_value(arg)) {
      command.push(arg);
      if (i + 1 < args.size) command.push(args.items[++i]);
    } else if (arg[0] == '-' || !is_rustc_input(arg, rustc_dir)) {
      // An rlib is ruled out by name before the file is asked for metadata. A rustc input that
      // matches no branch is left out of the command.
      command.push(arg);
    } else if (!placed && !ends_with(arg, ".rlib") && holds_crate_metadata(arg)) {
      command.push(arg);
      command.append(ours);
      placed = true;
    }
  }
  if (!placed) {
    fail(
        "rustc's link of the crate has no object holding its crate metadata (a .rustc section); this rustc "
        "links proc macros in a way the plug-in does not know");
  }
  return command;
}

}  // namespace vornic::linker
