// The function item an attribute macro is written on, as parsed from its
// token trees.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "syntax/parse/grammar.hpp"
#include "syntax/parse/simple_path.hpp"

namespace vornic::syntax {

struct Attribute {
  enum class Form : std::uint8_t { Path, Delimited, NameValue };
  bool inner = false;
  TreeIndex pound;
  std::optional<TreeIndex> bang;
  TreeIndex bracket;  // entered: its content is printed from what was parsed
  SimplePath path;
  Form form = Form::Path;
};

struct Visibility {
  // `pub` with an optional parenthesis group, or an invisible group
  // (a `$vis` fragment) holding one; none when all three are absent.
  std::optional<TreeIndex> pub;
  std::optional<TreeIndex> restriction;
  std::optional<TreeIndex> fragment;
};

struct Signature {
  std::optional<TreeIndex> const_kw, async_kw, unsafe_kw;
  std::optional<TreeIndex> extern_kw, abi;  // `extern` and its string literal
  TreeIndex fn_kw;
  TreeIndex name;
  Generics generics;
  TreeIndex params_group;
  ParamList params;
  std::optional<TreeIndex> arrow;  // the `-` of `->`
  std::optional<TokenRange> output;
};

struct Block {
  TreeIndex brace;
  // Read only behind inner attributes: a body without them goes back whole,
  // as the compiler's own stream, and its content is not read.
  std::vector<TokenRange> statements;
};

struct FunctionItem {
  std::vector<Attribute> attributes;  // outer ones, then the body's inner ones
  Visibility visibility;
  Signature signature;
  Block body;
};

// Reads one function item at `s` (parse_all refuses what follows it).
std::optional<FunctionItem> parse_function_item(ParseStream& s);

// An attribute's path is exactly the identifier `word`: no leading `::`, one
// segment, and not written raw.
bool attribute_is(const TokenBuffer& buffer, const Attribute& attr, std::string_view word);

}  // namespace vornic::syntax
