// Interim stand-in for the grammar rules, enough to split a signature at
// its commas and angle brackets. Delete once the full grammar_*.cpp rules
// provide these functions.
#include "syntax/grammar.hpp"

namespace vornic::syntax {
namespace {

// False for a null entry as well as for a tree that is not punctuation.
bool is_punct(const Entry* e, char c) { return e && e->punct() && e->punct()->ch == c; }

// Consumes trees until one of `stops` at angle depth 0 (or the end).
TokenRange skip_until(ParseStream& s, std::string_view stops, bool stop_at_brace) {
  std::uint32_t start = s.position();
  int depth = 0;
  while (!s.eof()) {
    const Entry* e = s.peek();
    // Stops count only at depth 0: in `Map<K, V>, x` the comma after K is passed at depth 1 and
    // the one after `>` ends the range.
    if (depth == 0 && e->punct() && stops.find(e->punct()->ch) != std::string_view::npos) {
      // A `:` that begins `::` belongs to a path and is no stop. The pair is consumed together
      // below, so its second colon is not tested either.
      if (!(e->punct()->ch == ':' && s.peek_punct("::"))) break;
    }
    if (stop_at_brace && depth == 0 && s.peek_group(host::Delimiter::Brace)) break;
    if (stop_at_brace && depth == 0 && s.peek_keyword("where")) break;
    if (is_punct(e, '<')) ++depth;
    // The `>` of an arrow, as in `Fn(A) -> B`, closes nothing, so the tree before it is checked,
    // provided there is one in this scope.
    if (is_punct(e, '>') && !(s.position() > s.scope().begin && is_punct(&s.buffer()[s.position() - 1], '-'))) {
      // An unmatched `>` closes the caller's own list and is left for it to consume.
      if (depth == 0) break;
      --depth;
    }
    if (s.peek_punct("::")) {
      // Takes the first colon; the bump after it takes the second.
      s.bump();
    }
    s.bump();
  }
  return s.range_from(start);
}

}  // namespace

std::optional<TokenRange> parse_type(ParseStream& s) {
  TokenRange r = skip_until(s, ",=;", true);
  if (r.empty()) {
    s.fail("expected type");
    return std::nullopt;
  }
  return r;
}

// Braces do not stop a pattern, since a struct pattern such as `P { x }: P` has one before its
// colon.
std::optional<TokenRange> parse_param_pattern(ParseStream& s) {
  TokenRange r = skip_until(s, ":,", false);
  if (r.empty()) {
    s.fail("expected pattern");
    return std::nullopt;
  }
  return r;
}

std::optional<TokenRange> parse_expr(ParseStream& s) {
  std::uint32_t start = s.position();
  while (!s.eof() && !s.peek_punct(",")) s.bump();
  if (s.position() == start) {
    s.fail("expected an expression");
    return std::nullopt;
  }
  return s.range_from(start);
}

// Unlike a type, bounds may be empty, so this does not fail.
std::optional<TokenRange> parse_bounds(ParseStream& s) { return skip_until(s, ",=", true); }

// The stream must stand at `<`, which is consumed without a check. In `<'a, T: X<U>>` the second
// parameter's range is `T: X<U>`: the inner pair brings the depth back to 0, and the last `>` ends
// the list.
bool parse_generic_params(ParseStream& s, Generics& out) {
  out.lt = s.bump();
  while (!s.eof() && !s.peek_punct(">")) {
    GenericParam p;
    p.kind = s.peek_lifetime() ? GenericParam::Kind::Lifetime
             : s.peek_keyword("const") ? GenericParam::Kind::Const
                                       : GenericParam::Kind::Type;
    p.range = skip_until(s, ",", false);
    if (s.peek_punct(",")) p.comma = s.bump();
    out.params.push_back(p);
  }
  std::optional<std::uint32_t> gt = s.expect_punct(">");
  if (!gt) return false;
  out.gt = *gt;
  return true;
}

bool parse_where_clause(ParseStream& s, Generics& out) {
  // The stream must stand at `where`. The range includes that keyword and runs to the first brace
  // group or the end, which stays unread.
  std::uint32_t start = s.bump();
  while (!s.eof() && !s.peek_group(host::Delimiter::Brace)) s.bump();
  out.where_clause = TokenRange{start, s.position()};
  return true;
}

// The caller must have seen `<`, or `::` before it. `<>` gives no arguments and a trailing comma
// is accepted, but `<,>` fails on the empty range.
std::optional<AngleArgs> parse_angle_args(ParseStream& s) {
  AngleArgs args;
  if (s.peek_punct("::")) {
    args.colon2 = s.position();
    s.eat_punct("::");
  }
  args.lt = s.bump();
  while (!s.eof() && !s.peek_punct(">")) {
    GenericArg a;
    a.lifetime = s.peek_lifetime();
    a.range = skip_until(s, ",", false);
    if (a.range.empty()) {
      s.fail("expected generic argument");
      return std::nullopt;
    }
    if (s.peek_punct(",")) a.comma = s.bump();
    args.args.push_back(a);
  }
  std::optional<std::uint32_t> gt = s.expect_punct(">");
  if (!gt) return std::nullopt;
  args.gt = *gt;
  return args;
}

bool parse_fn_params(ParseStream& content, ParamList& out) {
  while (!content.eof()) {
    std::uint32_t start = content.position();
    bool variadic = content.peek_punct("...");
    while (!content.eof() && !content.peek_punct(",")) content.bump();
    // A parameter that starts with `...` goes to out.variadic as a range; its comma is consumed
    // without being recorded.
    if (variadic) {
      out.variadic = content.range_from(start);
    } else {
      Param p;
      p.range = content.range_from(start);
      if (content.peek_punct(",")) p.comma = content.bump();
      out.params.push_back(p);
      continue;
    }
    if (content.peek_punct(",")) content.bump();
  }
  return true;
}

}  // namespace vornic::syntax
