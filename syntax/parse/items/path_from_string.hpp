// A string literal read as exactly one path: the value of a `system`
// argument, kept with the trees it was read from.
#pragma once
#include <cstdint>

#include "base/list.hpp"
#include "base/text.hpp"
#include "host/tokens/token_tree.hpp"
#include "syntax/diagnostic.hpp"
#include "syntax/parse/grammar/grammar.hpp"
#include "syntax/parse/grammar/path.hpp"
#include "syntax/parse/parse_all.hpp"

namespace vornic::syntax {

// A path read whole, with every list of generic arguments it holds at any
// depth (inside a reference, tuple, slice or array argument too), for a
// printer that puts each list's lifetimes first.
struct WholePath {
  TypePath path;
  List<AngleArgs> argument_lists;
  // For each tree of the buffer, the list whose `<` it is (kNoList: none).
  List<std::uint32_t> list_at;
  static constexpr std::uint32_t kNoList = ~std::uint32_t{0};

  const AngleArgs* list_opened_at(TreeIndex i) const {
    const std::uint32_t k = i.value() < list_at.size() ? list_at[i.value()] : kNoList;
    return k == kNoList ? nullptr : &argument_lists[k];
  }
};

// A path together with the trees it was parsed from.
using PathValue = Parsed<WholePath>;

// The value of a plain or raw string literal read as exactly one path, every
// token spanned at the literal. Else `refusal` at the literal: why the text
// is no path (another kind of literal, a suffix, a value that is not exactly
// one path) is not told, but for a value nested past the parser's limit,
// which is refused as such.
Refusable<PathValue> path_from_string_literal(const host::Literal& literal, TextView refusal);

}  // namespace vornic::syntax
