// The small token tests the grammar rules share.
#include "syntax/parse/rules.hpp"

namespace vornic::syntax::grammar_detail {

std::string_view ident_text(const ParseStream& s, std::uint32_t ahead) {
  const host::Ident* id = s.ident_at(ahead);
  if (id == nullptr || id->raw) return {};
  return id->sym.text();
}

bool is_path_keyword(std::string_view word) {
  return word == "self" || word == "Self" || word == "super" || word == "crate";
}

// An identifier that can be a path segment: any raw identifier, a word that
// is not reserved, a path keyword, or `$crate`.
bool peek_segment_ident(const ParseStream& s, std::uint32_t ahead) {
  const host::Ident* id = s.ident_at(ahead);
  if (id == nullptr) return false;
  if (id->raw) return true;
  std::string_view t = id->sym.text();
  return !is_reserved_word(t) || is_path_keyword(t);
}

// An identifier that can name a binding or a parameter.
bool peek_binding_ident(const ParseStream& s, std::uint32_t ahead) {
  const host::Ident* id = s.ident_at(ahead);
  if (id == nullptr) return false;
  return id->raw || !is_reserved_word(id->sym.text());
}

// A `:` that is not the start of `::`.
bool peek_colon(const ParseStream& s, std::uint32_t ahead) {
  return s.peek_punct(":", ahead) && !s.peek_punct("::", ahead);
}

// A `=` that is not the start of `==` or `=>`.
bool peek_eq(const ParseStream& s, std::uint32_t ahead) {
  return s.peek_punct("=", ahead) && !s.peek_punct("==", ahead) && !s.peek_punct("=>", ahead);
}

void advance(ParseStream& s, std::uint32_t n) { s.seek(s.position().next(n)); }

// Outer attributes: `#[...]`, each group carried whole.
bool skip_outer_attrs(ParseStream& s) {
  while (s.peek_punct("#")) {
    s.bump();
    if (!s.expect_group(host::Delimiter::Bracket)) return false;
  }
  return true;
}

}  // namespace vornic::syntax::grammar_detail
