// Expressions, with Rust's operator precedence. Block-like bodies (blocks,
// closure and loop bodies, `if` and `match` arms) are self-delimiting brace
// groups and are carried whole; parentheses, brackets and call arguments are
// entered, since the expression goes on inside them.
#include "base/text.hpp"
#include "syntax/parse/grammar/rules.hpp"

namespace vornic::syntax::rules {
namespace {

using host::Delimiter;

// Binding strength of the binary operators, weakest first (from 1).
enum Prec : int { kAssign = 1, kRange, kOr, kAnd, kCompare, kBitOr, kBitXor, kBitAnd, kShift, kSum, kProduct, kCast };

struct BinOp {
  int prec = 0;
  std::uint32_t len = 0;  // punctuation trees
  bool right_assoc = false;
  bool range = false;
  bool cast = false;
};

// Where struct literals may appear: not in the condition of `if`/`while`,
// a `match` scrutinee or a `for` iterator, where a brace group is the body.
struct Ctx {
  bool no_struct = false;
};

bool expr_bp(ParseStream& s, int min_prec, Ctx ctx);
bool unary(ParseStream& s, Ctx ctx);

void fail_expr(ParseStream& s) { s.fail(messages::kExpectedExpression); }

// The binary operators by their punctuation, longest first for each first
// character; a prec of 0 is punctuation that ends the expression there.
struct OperatorText {
  TextView text;  // of a literal, so NUL-terminated
  int prec;
};
constexpr OperatorText kOperators[] = {
    {"==", kCompare}, {"=>", 0},       {"=", kAssign},   {"!=", kCompare}, {"<<=", kAssign}, {"<<", kShift},
    {"<=", kCompare}, {"<", kCompare}, {">>=", kAssign}, {">>", kShift},   {">=", kCompare}, {">", kCompare},
    {"&&", kAnd},     {"&=", kAssign}, {"&", kBitAnd},   {"||", kOr},      {"|=", kAssign},  {"|", kBitOr},
    {"^=", kAssign},  {"^", kBitXor},  {"+=", kAssign},  {"+", kSum},      {"-=", kAssign},  {"->", 0},
    {"-", kSum},      {"*=", kAssign}, {"*", kProduct},  {"/=", kAssign},  {"/", kProduct},  {"%=", kAssign},
    {"%", kProduct},  {"...", 0},      {"..=", kRange},  {"..", kRange},
};

// A table, not a chain of tests: the parser reads few expressions, and a
// chain of them is a large function to compile.
Optional<BinOp> peek_binop(const ParseStream& s) {
  if (s.peek_keyword("as")) return BinOp{.prec = kCast, .len = 1, .cast = true};
  const Entry* e = s.peek();
  const host::Punct* p = e ? e->punct() : nullptr;
  if (p == nullptr) return {};
  for (const OperatorText& op : kOperators) {
    if (op.text[0] != p->ch || !s.peek_punct(op.text.data())) continue;
    if (op.prec == 0) return {};
    return BinOp{.prec = op.prec,
                 .len = static_cast<std::uint32_t>(op.text.size()),
                 .right_assoc = op.prec == kAssign,
                 .range = op.prec == kRange};
  }
  return {};
}

constexpr TextView kExprKeywords[] = {"if",    "match",  "loop",   "while", "for",    "unsafe", "async",
                                      "move",  "const",  "static", "let",   "return", "break",  "continue",
                                      "yield", "become", "try",    "do",    "true",   "false",  "_"};

bool is_expr_keyword(TextView w) {
  for (const TextView k : kExprKeywords) {
    if (w == k) return true;
  }
  return false;
}

bool can_begin_expr(const ParseStream& s, Ctx ctx) {
  const Entry* e = s.peek();
  if (e == nullptr) return false;
  if (e->literal() != nullptr) return true;
  if (const host::Group* g = e->group()) return g->delimiter != Delimiter::Brace || !ctx.no_struct;
  if (const host::Ident* id = e->ident()) {
    if (id->raw) return true;
    TextView w = id->sym.text();
    return !is_reserved_word(w) || is_path_keyword(w) || is_expr_keyword(w);
  }
  if (const host::Punct* p = e->punct()) {
    if (TextView("-!*&|<#").find(p->ch) != TextView::npos) return true;
    switch (p->ch) {
      case '.': return s.peek_punct("..");
      case ':': return s.peek_punct("::");
      case '\'': return s.peek_lifetime();
      default: return false;
    }
  }
  return false;
}

// The content of a group holding comma-separated expressions (call
// arguments, tuple and array elements). Stops at the first tree that cannot
// go on, which parse_group records.
bool expr_list(ParseStream& in) {
  while (!in.eof()) {
    if (!skip_outer_attrs(in)) return false;
    if (!expr_bp(in, 0, Ctx{})) return false;
    if (!in.eat_punct(",")) break;
  }
  return true;
}

// Call arguments, and a parenthesized or tuple expression.
bool paren_list(ParseStream& s) { return read_group(s, Delimiter::Parenthesis, expr_list); }

bool array_expr(ParseStream& s) {
  return read_group(s, Delimiter::Bracket, [](ParseStream& inner) {
    if (inner.eof()) return true;
    if (!skip_outer_attrs(inner)) return false;
    if (!expr_bp(inner, 0, Ctx{})) return false;
    if (inner.eat_punct(";")) return expr_bp(inner, 0, Ctx{});
    return !inner.eat_punct(",") || expr_list(inner);
  });
}

bool index_expr(ParseStream& s) {
  return read_group(s, Delimiter::Bracket, [](ParseStream& inner) { return expr_bp(inner, 0, Ctx{}); });
}

bool expect_block(ParseStream& s) { return s.expect_group(Delimiter::Brace).has_value(); }

// `|a, b: u8| body`, `|| body`, `|x| -> T { body }`, at the first `|`.
bool closure(ParseStream& s, Ctx ctx) {
  if (s.peek_punct("||")) {
    advance(s, 2);
  } else {
    if (!s.expect_punct("|")) return false;
    auto param = [](ParseStream& in) -> Optional<TokenRange> {
      const TreeIndex start = in.position();
      if (!skip_outer_attrs(in) || !parse_param_pattern(in)) return {};
      if (peek_colon(in, 0)) {
        in.bump();
        if (!parse_type(in)) return {};
      }
      return in.range_from(start);
    };
    if (!comma_list_until(s, '|', param, [](TokenRange, Optional<TreeIndex>) {})) return false;
  }
  if (s.peek_punct("->")) {
    advance(s, 2);
    if (!parse_type_no_plus(s)) return false;
    return expect_block(s);
  }
  return expr_bp(s, 0, ctx);
}

bool peek_closure_start(const ParseStream& s) { return s.peek_punct("|"); }

// Whether an `async` block may follow the modifiers (after `async` itself).
enum class AsyncBlock : std::uint8_t { Allowed, Refused };

// After `async`, `static`, `const`, `move` and binders: what a closure or an
// async block can start with.
bool closure_or_block_after_modifiers(ParseStream& s, Ctx ctx, AsyncBlock block) {
  while (s.peek_keyword("async") || s.peek_keyword("gen") || s.peek_keyword("move") || s.peek_keyword("static")) {
    s.bump();
  }
  if (peek_closure_start(s)) return closure(s, ctx);
  if (block == AsyncBlock::Allowed && s.peek_group(Delimiter::Brace)) {
    s.bump();
    return true;
  }
  Lookahead la(s);
  la.punct("|");
  if (block == AsyncBlock::Allowed) la.group(Delimiter::Brace);
  la.fail(s);
  return false;
}

// `if cond { } else if cond { } else { }`, at `if`.
bool if_expr(ParseStream& s) {
  while (true) {
    s.bump();  // `if`
    if (!expr_bp(s, 0, Ctx{.no_struct = true})) return false;
    if (!expect_block(s)) return false;
    if (!s.eat_keyword("else")) return true;
    if (s.peek_keyword("if")) continue;
    Lookahead la(s);
    if (la.group(Delimiter::Brace)) {
      s.bump();
      return true;
    }
    la.keyword("if");
    la.fail(s);
    return false;
  }
}

// `loop`, `while`, `for` and a plain block, after any label.
bool loop_like(ParseStream& s) {
  if (s.eat_keyword("loop")) return expect_block(s);
  if (s.eat_keyword("while")) {
    if (!expr_bp(s, 0, Ctx{.no_struct = true})) return false;
    return expect_block(s);
  }
  if (s.eat_keyword("for")) {
    s.eat_keyword("await");
    if (!parse_pattern_alt(s)) return false;
    if (!s.expect_keyword("in")) return false;
    if (!expr_bp(s, 0, Ctx{.no_struct = true})) return false;
    return expect_block(s);
  }
  Lookahead la(s);
  if (la.group(Delimiter::Brace)) {
    s.bump();
    return true;
  }
  la.keyword("loop");
  la.keyword("while");
  la.keyword("for");
  la.fail(s);
  return false;
}

// An optional operand of `return`, `break` and `yield`.
bool optional_operand(ParseStream& s, Ctx ctx) {
  if (!can_begin_expr(s, ctx)) return true;
  return expr_bp(s, 0, ctx);
}

// A path (at `<`, a qualified one), then a macro call or (where allowed) a
// struct literal.
bool path_expr(ParseStream& s, Ctx ctx) {
  if (s.peek_punct("<") ? !parse_qpath(s, PathStyle::Expr) : !parse_path(s, PathStyle::Expr)) return false;
  if (peek_macro_call(s, 0)) {
    advance(s, 2);
    return true;
  }
  if (!ctx.no_struct && s.peek_group(Delimiter::Brace)) s.bump();
  return true;
}

// Whether the word `w` at the stream's position begins an expression of its
// own (`if`, `match`, `return`, `true`, ...) rather than a path.
bool at_keyword_expr(const ParseStream& s, TextView w) {
  if (w == "gen") return s.peek_keyword("move", 1) && s.peek_group(Delimiter::Brace, 2);
  if (w == "do") return s.peek_keyword("yeet", 1);
  return is_expr_keyword(w);
}

// At a word for which at_keyword_expr holds.
bool keyword_expr(ParseStream& s, TextView w, Ctx ctx) {
  if (w == "true" || w == "false" || w == "_") {
    s.bump();
    return true;
  }
  if (w == "if") return if_expr(s);
  if (w == "match") {
    s.bump();
    if (!expr_bp(s, 0, Ctx{.no_struct = true})) return false;
    return expect_block(s);
  }
  if (w == "loop" || w == "while" || w == "for") {
    if (w == "for" && s.peek_punct("<", 1)) {
      s.bump();  // a closure binder: `for<'a> |x: &'a u8| ..`
      Generics binder;
      if (!parse_generic_params(s, binder)) return false;
      return closure_or_block_after_modifiers(s, ctx, AsyncBlock::Refused);
    }
    return loop_like(s);
  }
  if (w == "unsafe" || w == "try") {
    s.bump();
    return expect_block(s);
  }
  if (w == "async" || w == "move" || w == "static") {
    return closure_or_block_after_modifiers(s, ctx, w == "async" ? AsyncBlock::Allowed : AsyncBlock::Refused);
  }
  if (w == "gen") {  // `gen move { .. }`
    advance(s, 3);
    return true;
  }
  if (w == "const") {
    s.bump();
    if (s.peek_group(Delimiter::Brace)) {
      s.bump();
      return true;
    }
    return closure_or_block_after_modifiers(s, ctx, AsyncBlock::Refused);
  }
  if (w == "let") {
    s.bump();
    if (!parse_pattern_alt(s)) return false;
    if (!s.expect_punct("=")) return false;
    return expr_bp(s, kAnd + 1, ctx);
  }
  if (w == "return" || w == "yield") {
    s.bump();
    return optional_operand(s, ctx);
  }
  if (w == "become") {
    s.bump();
    return expr_bp(s, 0, ctx);
  }
  if (w == "break") {
    s.bump();
    s.eat_lifetime();
    return optional_operand(s, ctx);
  }
  if (w == "continue") {
    s.bump();
    s.eat_lifetime();
    return true;
  }
  // `do yeet`
  advance(s, 2);
  return optional_operand(s, ctx);
}

bool primary(ParseStream& s, Ctx ctx) {
  const Entry* e = s.peek();
  if (e == nullptr) {
    fail_expr(s);
    return false;
  }
  if (e->literal() != nullptr) {
    s.bump();
    return true;
  }
  if (const host::Group* g = e->group()) {
    switch (g->delimiter) {
      case Delimiter::Parenthesis: return paren_list(s);
      case Delimiter::Bracket: return array_expr(s);
      case Delimiter::Brace: s.bump(); return true;
      case Delimiter::None:
        s.bump();  // a `$e:expr` fragment, or a path one a struct literal can follow
        if (!ctx.no_struct && s.peek_group(Delimiter::Brace)) s.bump();
        return true;
    }
  }
  if (const host::Punct* p = e->punct()) {
    switch (p->ch) {
      case '|': return closure(s, ctx);
      case '<': return path_expr(s, ctx);
      case ':':
        if (s.peek_punct("::")) return path_expr(s, ctx);
        break;
      case '.':
        if (s.peek_punct("..") && !s.peek_punct("...")) {
          // `..`, `..end`, `..=end`
          advance(s, s.peek_punct("..=") ? 3u : 2u);
          if (!can_begin_expr(s, ctx)) return true;
          return expr_bp(s, kRange + 1, ctx);
        }
        break;
      case '#': {
        if (!skip_outer_attrs(s)) return false;
        ParseStream::Nest guard(s);  // the one way back to an operand that passes no other level
        return guard && unary(s, ctx);
      }
      case '\'':
        if (s.eat_lifetime()) {
          // A label: `'a: loop {}`, `'a: {}`.
          if (!peek_colon(s, 0)) {
            s.fail_punct(":");
            return false;
          }
          s.bump();
          return loop_like(s);
        }
        break;
      default: break;
    }
    fail_expr(s);
    return false;
  }
  if (const host::Ident* id = e->ident()) {
    if (!id->raw && at_keyword_expr(s, id->sym.text())) return keyword_expr(s, id->sym.text(), ctx);
    if (peek_segment_ident(s, 0)) return path_expr(s, ctx);
  }
  fail_expr(s);
  return false;
}

bool postfix(ParseStream& s, Ctx ctx) {
  if (!primary(s, ctx)) return false;
  while (true) {
    if (s.peek_punct("?")) {
      s.bump();
    } else if (s.peek_punct(".") && !s.peek_punct("..")) {
      s.bump();
      const Entry* e = s.peek();
      if (e != nullptr && e->ident() != nullptr) {
        s.bump();  // a field, `await`, or a method
        if (s.peek_punct("::") && s.peek_punct("<", 2)) {
          if (!parse_angle_args(s)) return false;
        }
        if (s.peek_group(Delimiter::Parenthesis) && !paren_list(s)) return false;
      } else if (e != nullptr && e->literal() != nullptr &&
                 (e->literal()->kind == host::LitKind::Integer || e->literal()->kind == host::LitKind::Float)) {
        s.bump();  // `.0`, or `.0.1` as one float literal
      } else {
        Lookahead la(s);
        la.ident();
        la.add(Text(messages::kInteger));
        la.fail(s);
        return false;
      }
    } else if (s.peek_group(Delimiter::Parenthesis)) {
      if (!paren_list(s)) return false;
    } else if (s.peek_group(Delimiter::Bracket)) {
      if (!index_expr(s)) return false;
    } else {
      return true;
    }
  }
}

// Prefix operators, then the operand.
bool unary(ParseStream& s, Ctx ctx) {
  while (true) {
    if (s.peek_punct("-") || s.peek_punct("*") || (s.peek_punct("!") && !s.peek_punct("!="))) {
      s.bump();
    } else if (s.peek_punct("&")) {
      s.bump();
      if (s.peek_keyword("raw") && (s.peek_keyword("const", 1) || s.peek_keyword("mut", 1))) {
        advance(s, 2);
      } else {
        s.eat_keyword("mut");
      }
    } else {
      return postfix(s, ctx);
    }
  }
}

bool expr_bp(ParseStream& s, int min_prec, Ctx ctx) {
  ParseStream::Nest guard(s);
  if (!guard) return false;
  if (!unary(s, ctx)) return false;
  while (true) {
    Optional<BinOp> op = peek_binop(s);
    if (!op || op->prec < min_prec) return true;
    advance(s, op->len);
    if (op->cast) {
      if (!parse_type_no_plus(s)) return false;
      continue;
    }
    if (op->range) {
      if (can_begin_expr(s, ctx) && !expr_bp(s, kRange + 1, ctx)) return false;
      continue;
    }
    if (!expr_bp(s, op->right_assoc ? op->prec : op->prec + 1, ctx)) return false;
  }
}

Optional<TokenRange> expr(ParseStream& s) {
  const TreeIndex start = s.position();
  if (s.peek_punct("#")) {
    fail_expr(s);  // attributes on the value: the caller's to refuse
    return {};
  }
  if (!expr_bp(s, 0, Ctx{})) return {};
  return s.range_from(start);
}

}  // namespace
}  // namespace vornic::syntax::rules

namespace vornic::syntax {

Optional<TokenRange> parse_expr(ParseStream& s) { return rules::expr(s); }

}  // namespace vornic::syntax
