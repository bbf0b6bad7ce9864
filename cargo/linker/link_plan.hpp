// The link plan: what the build script found and the link adds, in the file
// `link-plan` beside this program. The build script writes it
// (cargo/link_plan.rs); this is its only reader.
//
// The file is a sequence of NUL-terminated strings taken in pairs, a key and
// its value, so that a path may hold any character:
//
//   prebuilt  a library to take as it is, in place of linking one
//   input     an object or archive of the plug-in, in link order
//   option    a linker option of the plug-in
//   ld-path   the linker the user's flags name with clang's `--ld-path=`
//   fuse-ld   the linker the user's flags choose with `-fuse-ld=`
#pragma once
#include "cargo/linker/support.hpp"

namespace vornic::linker {

struct LinkPlan {
  const char* prebuilt = nullptr;
  List inputs;
  List options;
  const char* ld_path = nullptr;
  const char* fuse_ld = nullptr;
};

// Reads the plan at `path`; false when there is no file there. Fails the
// link when the file cannot be read or is not a plan.
bool read_link_plan(const char* path, LinkPlan* plan);

}  // namespace vornic::linker
