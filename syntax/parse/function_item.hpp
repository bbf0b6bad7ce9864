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
  std::uint32_t pound = 0;
  std::optional<std::uint32_t> bang;
  std::uint32_t bracket = 0;  // entered: its content is printed from what was parsed
  SimplePath path;
  Form form = Form::Path;
};

struct Visibility {
  // `pub` with an optional parenthesis group, or an invisible group
  // (a `$vis` fragment) holding one; none when all three are absent.
  std::optional<std::uint32_t> pub;
  std::optional<std::uint32_t> restriction;
  std::optional<std::uint32_t> fragment;
};

struct Signature {
  std::optional<std::uint32_t> const_kw, async_kw, unsafe_kw;
  std::optional<std::uint32_t> extern_kw, abi;  // `extern` and its string literal
  std::uint32_t fn_kw = 0;
  std::uint32_t name = 0;
  Generics generics;
  std::uint32_t params_group = 0;
  ParamList params;
  std::optional<std::uint32_t> arrow;  // the `-` of `->`
  std::optional<TokenRange> output;
};

struct Block {
  std::uint32_t brace = 0;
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
