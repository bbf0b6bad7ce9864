// Printing a type path back.
#pragma once

#include "syntax/parse/items/path_from_string.hpp"
#include "syntax/print/printer.hpp"

namespace vornic::syntax {

// Prints the path as parsed; generic arguments with their lifetimes first,
// a missing comma made at the call site.
void print_type_path(PathValue& value, TokenSink& sink);

}  // namespace vornic::syntax
