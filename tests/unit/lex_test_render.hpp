// Compact text form of lexed trees, so lexer tests can be tables.
//   ident: name, or r#name when raw       punct: P'c' alone, J'c' joint
//   literal: Kind"symbol", Kind#N"symbol" for raw kinds, then /suffix
//   group: (...), [...], {...}; trees separated by one space
#pragma once
#include <string>
#include <vector>

#include "syntax/lex/lexer.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic::syntax::lex_test {

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// newly added kind; a value outside the enum falls through to "?".
inline const char* kind_name(host::LitKind k) {
  switch (k) {
    case host::LitKind::Byte: return "Byte";
    case host::LitKind::Char: return "Char";
    case host::LitKind::Integer: return "Integer";
    case host::LitKind::Float: return "Float";
    case host::LitKind::Str: return "Str";
    case host::LitKind::StrRaw: return "StrRaw";
    case host::LitKind::ByteStr: return "ByteStr";
    case host::LitKind::ByteStrRaw: return "ByteStrRaw";
    case host::LitKind::CStr: return "CStr";
    case host::LitKind::CStrRaw: return "CStrRaw";
    case host::LitKind::Err: return "Err";
  }
  return "?";
}

// Appends to `out` and calls itself for a group's children, so it recurses as deep as the groups
// nest. `first` belongs to one call, which is why no space follows an opening delimiter: `f(x)`
// gives `f (x)`.
inline void render_into(std::string& out, const List<LexedTree>& trees) {
  bool first = true;
  for (const LexedTree& t : trees) {
    if (!first) out += ' ';
    first = false;
    switch (t.kind) {
      case LexedTree::Kind::Ident:
        if (t.raw) out += "r#";
        out += std_string(t.text);
        break;
      case LexedTree::Kind::Punct:
        out += t.joint ? "J'" : "P'";
        out += t.ch;
        out += '\'';
        break;
      case LexedTree::Kind::Literal:
        out += kind_name(t.lit_kind);
        // Raw kinds print their count even when it is zero, so `r"a"` gives `StrRaw#0"a"` and
        // stays distinct from `Str"a"`.
        if (host::has_hashes(t.lit_kind)) {
          out += '#';
          out += std::to_string(t.hashes);
        }
        out += '"';
        // The text is not escaped again: the char literal `'"'` renders as `Char"""`.
        out += std_string(t.text);
        out += '"';
        if (t.suffix) {
          out += '/';
          out += std_string(*t.suffix);
        }
        break;
      case LexedTree::Kind::Group: {
        // The last arm takes whatever delimiter is not one of the three bracket pairs, so such a
        // group shows up as `<>` in a failed comparison.
        const char* d = t.delimiter == host::Delimiter::Parenthesis ? "()"
                        : t.delimiter == host::Delimiter::Bracket   ? "[]"
                        : t.delimiter == host::Delimiter::Brace     ? "{}"
                                                                    : "<>";
        out += d[0];
        render_into(out, t.children);
        out += d[1];
        break;
      }
    }
  }
}

inline std::string render(const List<LexedTree>& trees) {
  std::string out;
  render_into(out, trees);
  return out;
}

}  // namespace vornic::syntax::lex_test
