#include "syntax/parse/items/arg_list.hpp"

#include "syntax/parse/grammar/grammar.hpp"
#include "syntax/parse/grammar/simple_path.hpp"
#include "syntax/parse/messages.hpp"

namespace vornic::syntax {
namespace {

// How many trees a literal value takes at `ahead`: a literal token, `true`,
// `false`, or a minus sign and a numeric literal; 0 if none starts there.
std::uint32_t literal_length(const ParseStream& s, std::uint32_t ahead) {
  if (s.peek_literal(ahead) || s.peek_keyword("true", ahead) || s.peek_keyword("false", ahead)) return 1;
  if (s.peek_punct("-", ahead) && s.peek_literal(ahead + 1)) {
    host::LitKind k = s.literal_at(ahead + 1)->kind;
    if (k == host::LitKind::Integer || k == host::LitKind::Float) return 2;
  }
  return 0;
}

// A lone literal up to the end of the list is the value; else an expression is.
bool parse_value(ParseStream& s, Argument& arg) {
  TreeIndex start = s.position();
  std::uint32_t lit = literal_length(s, 0);
  if (lit != 0 && lit == s.remaining()) {
    s.seek(start.next(lit));
    arg.value = s.range_from(start);
  } else if (s.peek_punct("#") && s.peek_group(host::Delimiter::Bracket, 1)) {
    s.fail(messages::kAttributeInsideAttribute);
    return false;
  } else {
    Optional<TokenRange> expr = parse_expr(s);
    if (!expr) return false;
    arg.value = *expr;
  }
  if (arg.value.size() == 1) {
    // A literal the groups of fragments hide past the limit cannot be seen.
    if (Optional<TreeIndex> deepest = invisible_past_limit(s.buffer(), arg.value.begin)) {
      s.fail_nesting(*deepest);
      return false;
    }
    if (s.buffer().token(arg.value.begin).literal() != nullptr)
      arg.literal = s.buffer().look_through(arg.value.begin).begin;
  }
  return true;
}

// What follows the key: a group, `= value`, or nothing.
bool parse_tail(ParseStream& s, Argument& arg) {
  if (s.peek_group(host::Delimiter::Parenthesis) || s.peek_group(host::Delimiter::Bracket) ||
      s.peek_group(host::Delimiter::Brace)) {
    arg.tail = Argument::Tail::Group;
    arg.group = s.bump();
  } else if (s.peek_punct("=")) {  // also the first character of `==` and `=>`
    arg.tail = Argument::Tail::Value;
    arg.eq = s.bump();
    if (!parse_value(s, arg)) return false;
  }
  return true;
}

bool parse_key_and_tail(ParseStream& s, Argument& arg) {
  return parse_simple_path(s, PathWords::NotReserved, arg.key) && parse_tail(s, arg);
}

bool parse_argument(ParseStream& s, Argument& arg) {
  TreeIndex start = s.position();
  if (s.peek_group(host::Delimiter::None)) {
    // A `$m:meta` fragment holds the whole argument, a `$p:path` one its
    // key, which the tail may follow outside.
    if (!parse_fragment(s, [&](ParseStream& inner) { return parse_key_and_tail(inner, arg); })) return false;
    if (arg.tail == Argument::Tail::Bare && !parse_tail(s, arg)) return false;
  } else if (!parse_key_and_tail(s, arg)) {
    return false;
  }
  arg.whole = s.range_from(start);
  return true;
}

}  // namespace

Optional<ArgumentList> parse_argument_list(ParseStream& s) {
  ArgumentList list;
  while (!s.eof()) {
    Argument arg;
    if (!parse_argument(s, arg)) return {};
    list.arguments.push_back(vornic::move(arg));
    if (s.eof()) break;
    if (!s.expect_punct(",")) return {};
  }
  return list;
}

}  // namespace vornic::syntax
