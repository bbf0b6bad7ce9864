// The small token tests the grammar rules share.

#include "syntax/parse/grammar/rules.hpp"

namespace vornic::syntax::rules {

TextView ident_text(const ParseStream& s, std::uint32_t ahead) {
  const host::Ident* id = s.ident_at(ahead);
  // A raw `r#dyn` gives an empty text, so it matches no keyword and callers go on to treat it as a
  // name.
  if (id == nullptr || id->raw) return {};
  return id->sym.text();
}

bool is_reserved_word(TextView word) {
  static constexpr TextView kReserved[] = {
      "_",      "abstract", "as",      "async", "await",   "become", "box",   "break", "const",    "continue", "crate",
      "do",     "dyn",      "else",    "enum",  "extern",  "false",  "final", "fn",    "for",      "if",       "impl",
      "in",     "let",      "loop",    "macro", "match",   "mod",    "move",  "mut",   "override", "priv",     "pub",
      "ref",    "return",   "Self",    "self",  "static",  "struct", "super", "trait", "true",     "try",      "type",
      "typeof", "unsafe",   "unsized", "use",   "virtual", "where",  "while", "yield"};
  for (TextView reserved : kReserved)
    if (word == reserved) return true;
  return false;
}

bool is_path_keyword(TextView word) { return word == "self" || word == "Self" || word == "super" || word == "crate"; }

bool peek_segment_ident(const ParseStream& s, std::uint32_t ahead) {
  const host::Ident* id = s.ident_at(ahead);
  if (id == nullptr) return false;
  if (id->raw) return true;
  TextView t = id->sym.text();
  return !is_reserved_word(t) || is_path_keyword(t);
}

bool peek_binding_ident(const ParseStream& s, std::uint32_t ahead) {
  const host::Ident* id = s.ident_at(ahead);
  if (id == nullptr) return false;
  // Path keywords are refused here, unlike in peek_segment_ident: `self` can begin a path but
  // cannot name a binding.
  return id->raw || !is_reserved_word(id->sym.text());
}

bool peek_colon(const ParseStream& s, std::uint32_t ahead) {
  // The first `:` of `::` also matches a lone `:`, hence the second test: `T: A` passes, `T::A`
  // does not.
  return s.peek_punct(":", ahead) && !s.peek_punct("::", ahead);
}

bool peek_eq(const ParseStream& s, std::uint32_t ahead) {
  return s.peek_punct("=", ahead) && !s.peek_punct("==", ahead) && !s.peek_punct("=>", ahead);
}

bool peek_angle_open(const ParseStream& s, std::uint32_t ahead) {
  // `<<` passes, as in `Vec<<T as Tr>::Item>`, where the second `<` begins a qualified path.
  return s.peek_punct("<", ahead) && !s.peek_punct("<=", ahead) && !s.peek_punct("<<=", ahead);
}

std::uint32_t literal_trees(const ParseStream& s, std::uint32_t ahead) {
  if (s.peek_literal(ahead) || s.peek_keyword("true", ahead) || s.peek_keyword("false", ahead)) return 1;
  // The result is a count that advance can take: 2 for `-1`, but 0 for `-x`, since a minus needs a
  // literal after it.
  return s.peek_punct("-", ahead) && s.peek_literal(ahead + 1) ? 2 : 0;
}

bool peek_macro_call(const ParseStream& s, std::uint32_t ahead) {
  return s.peek_punct("!", ahead) && !s.peek_punct("!=", ahead) && s.peek_any_group(ahead + 1) &&
         !s.peek_group(host::Delimiter::None, ahead + 1);
}

// Counts trees, and each punctuation character is one: `::` is 2, `...` is 3. Nothing is tested
// here, so callers peek first.
void advance(ParseStream& s, std::uint32_t n) { s.seek(s.position().next(n)); }

bool skip_outer_attrs(ParseStream& s) {
  while (s.peek_punct("#")) {
    s.bump();
    // The `#` is consumed by now, so `#![a]` is refused here rather than left for the caller.
    // Having no attributes at all is success.
    if (!s.expect_group(host::Delimiter::Bracket)) return false;
  }
  return true;
}

}  // namespace vornic::syntax::rules
