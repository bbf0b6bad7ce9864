/*
 * Reads an attribute's argument list from a token stream into an `ArgumentList`. The loop
 * alternates arguments and commas. For each argument, the key is read first, and the tree after it
 * then decides whether the tail is a group, a value or absent. Results are tree indices and ranges
 * into the stream, not copied tokens, and the first failure drops the whole list.
 */
#include "syntax/parse/arg_list.hpp"

#include "syntax/parse/grammar.hpp"

namespace vornic::syntax {
namespace {

bool is_path_keyword(std::string_view w) { return w == "self" || w == "super" || w == "Self" || w == "crate"; }

// An identifier that can stand as a key segment.
bool at_segment(const ParseStream& s) {
  const Entry* e = s.peek();
  const host::Ident* id = e ? e->ident() : nullptr;
  if (id == nullptr) return false;
  // A raw identifier passes before the reserved-word test, so `r#type` can be a key.
  if (id->raw) return true;
  std::string_view w = id->sym.text();
  return !is_reserved_word(w) || is_path_keyword(w);
}

// Refuses the token where a key (or its part after a leading `::`) begins.
void fail_key_start(ParseStream& s) {
  const Entry* e = s.peek();
  if (e != nullptr && e->ident() != nullptr) {
    s.fail("expected identifier, found keyword `" + std::string(e->ident()->sym.text()) + "`");
  } else {
    s.fail("expected identifier");
  }
}

bool parse_key(ParseStream& s, ArgKey& key) {
  // `unsafe` is a complete key by itself, so `unsafe(no_mangle)` gives one segment and a group
  // tail.
  if (s.peek_keyword("unsafe")) {
    key.segments.push_back(s.bump());
    return true;
  }
  if (s.peek_punct("::")) {
    key.leading_colon = s.position();
    s.eat_punct("::");
  }
  if (!at_segment(s)) {
    fail_key_start(s);
    return false;
  }
  key.segments.push_back(s.bump());
  while (s.peek_punct("::")) {
    s.eat_punct("::");
    if (!at_segment(s)) {
      s.fail("expected path segment after `::`");
      return false;
    }
    key.segments.push_back(s.bump());
  }
  return true;
}

// How many trees a literal value takes at `ahead`: a literal token, `true`,
// `false`, or a minus sign and a numeric literal; 0 if none starts there.
std::uint32_t literal_length(const ParseStream& s, std::uint32_t ahead) {
  if (s.peek_literal(ahead) || s.peek_keyword("true", ahead) || s.peek_keyword("false", ahead)) return 1;
  // The literal check must come first, because the next line dereferences that tree's literal.
  // `-"x"` gives 0.
  if (s.peek_punct("-", ahead) && s.peek_literal(ahead + 1)) {
    host::LitKind k = s.peek(ahead + 1)->literal()->kind;
    if (k == host::LitKind::Integer || k == host::LitKind::Float) return 2;
  }
  return 0;
}

bool parse_value(ParseStream& s, Argument& arg) {
  std::uint32_t start = s.position();
  std::uint32_t lit = literal_length(s, 0);
  // Skips the expression parser only when the literal is all that remains; in `a = 1, b` two more
  // trees follow, so it goes through `parse_expr`.
  if (lit != 0 && lit == s.remaining()) {
    s.seek(start + lit);
    arg.value = s.range_from(start);
    arg.literal_value = true;
    return true;
  }
  if (s.peek_punct("#") && s.peek_group(host::Delimiter::Bracket, 1)) {
    s.fail("unexpected attribute inside of attribute");
    return false;
  }
  std::optional<TokenRange> expr = parse_expr(s);
  if (!expr) return false;
  arg.value = *expr;
  // The expression may run past the literal it starts with. `-1, x` has lit 2 and a range of 2
  // trees, so true; `1 + 2` has lit 1 and a range of 3, so false.
  arg.literal_value = lit != 0 && expr->end - expr->begin == lit;
  return true;
}

bool parse_argument(ParseStream& s, Argument& arg) {
  std::uint32_t start = s.position();
  if (!parse_key(s, arg.key)) return false;
  if (s.peek_group(host::Delimiter::Parenthesis) || s.peek_group(host::Delimiter::Bracket) ||
      s.peek_group(host::Delimiter::Brace)) {
    arg.tail = Argument::Tail::Group;
    arg.group = s.bump();
  } else if (s.peek_punct("=")) {  // also the first character of `==` and `=>`
    arg.tail = Argument::Tail::Value;
    arg.eq = s.bump();
    if (!parse_value(s, arg)) return false;
  }
  arg.whole = s.range_from(start);
  return true;
}

}  // namespace

std::optional<ArgumentList> parse_argument_list(ParseStream& s) {
  ArgumentList list;
  // Empty input gives an empty list. After `a,` the loop ends here, while in `a,,b` the second
  // comma fails as a key.
  while (!s.eof()) {
    Argument arg;
    if (!parse_argument(s, arg)) return std::nullopt;
    list.arguments.push_back(std::move(arg));
    if (s.eof()) break;
    if (!s.expect_punct(",")) return std::nullopt;
  }
  if (fail_on_leftover(s)) return std::nullopt;
  return list;
}

}  // namespace vornic::syntax
