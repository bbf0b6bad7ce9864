// The plug-in's link, made from the link rustc asked for: rustc's object that
// holds the crate metadata stays, rustc's other objects and every Rust library
// go, and the plug-in's objects, runtime and options come in their place.
#pragma once
#include "cargo/linker/link_plan.hpp"

namespace vornic::linker {

// The value of `option` in `args` (as `OPTION VALUE` or `OPTION=VALUE`), or null.
const char* option_value(const List& args, const char* option);

// The linker command line of the plug-in, from rustc's `args`. The macro table
// header is exported under the name that carries this build's crate id, read
// from rustc's version script.
List plugin_link(const List& args, const LinkPlan& plan);

}  // namespace vornic::linker
