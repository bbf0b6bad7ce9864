// The function item an attribute macro is written on, as parsed from its
// token trees.
#pragma once
#include <cstdint>

#include "base/list.hpp"
#include "base/optional.hpp"
#include "syntax/parse/grammar/grammar.hpp"
#include "syntax/parse/grammar/simple_path.hpp"

namespace vornic::syntax {

struct Attribute {
  enum class Form : std::uint8_t { Path, Delimited, NameValue };
  bool inner = false;
  TreeIndex pound;
  Optional<TreeIndex> bang;
  TreeIndex bracket;  // entered: its content is printed from what was parsed
  SimplePath path;
  Form form = Form::Path;
};

struct Visibility {
  // `pub` with an optional parenthesis group, or an invisible group
  // (a `$vis` fragment) holding one; none when all three are absent.
  Optional<TreeIndex> pub;
  Optional<TreeIndex> restriction;
  Optional<TreeIndex> fragment;
};

struct Signature {
  Optional<TreeIndex> const_kw, async_kw, unsafe_kw;
  Optional<TreeIndex> extern_kw, abi;  // `extern` and its string literal
  TreeIndex fn_kw;
  TreeIndex name;
  Generics generics;
  TreeIndex params_group;
  ParamList params;
  Optional<TreeIndex> arrow;  // the `-` of `->`
  Optional<TokenRange> output;
};

struct Block {
  TreeIndex brace;
  // Read only behind inner attributes: a body without them goes back whole,
  // as the compiler's own stream, and its content is not read.
  List<TokenRange> statements;
};

struct FunctionItem {
  List<Attribute> attributes;  // outer ones, then the body's inner ones
  Visibility visibility;
  Signature signature;
  Block body;
};

// Reads one function item at `s` (parse_all refuses what follows it).
Optional<FunctionItem> parse_function_item(ParseStream& s);

// An attribute's path is exactly the identifier `word`: no leading `::`, one
// segment, and not written raw.
bool attribute_is(const TokenBuffer& buffer, const Attribute& attr, TextView word);

}  // namespace vornic::syntax
