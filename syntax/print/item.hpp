// Printing the parts of a parsed function item back, one part at a time, and
// the arguments of an attribute.
#pragma once

#include "syntax/parse/items/arg_list.hpp"
#include "syntax/parse/items/function_item.hpp"
#include "syntax/print/printer.hpp"

namespace vornic::syntax {

void print_attribute(TokenBuffer& buffer, const Attribute& attr, TokenSink& sink);
void print_visibility(TokenBuffer& buffer, const Visibility& vis, TokenSink& sink);
void print_signature(TokenBuffer& buffer, const Signature& sig, TokenSink& sink);
void print_block(TokenBuffer& buffer, const Block& block, TokenSink& sink);

// The trees of one argument, as written.
void print_argument(TokenBuffer& buffer, const Argument& arg, TokenSink& sink);

}  // namespace vornic::syntax
