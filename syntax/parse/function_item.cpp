/*
 * Parses a function item in source order: outer attributes, visibility, signature, body. Each
 * helper advances the shared stream and returns false to abandon the item. Attribute brackets and
 * parameters are read through a nested stream that is handed back with `finish_group`, whereas the
 * body is only split into statement ranges. Inner attributes found in the body join the same list
 * as the outer ones.
 */
#include "syntax/parse/function_item.hpp"

namespace vornic::syntax {
namespace {

// Each `::` commits to another identifier, so `a::` fails instead of ending the path at `a`.
bool parse_attr_path(ParseStream& s, AttrPath& out) {
  if (s.peek_punct("::")) {
    out.leading_colon = s.position();
    s.eat_punct("::");
  }
  while (true) {
    std::optional<std::uint32_t> seg = s.expect_ident();
    if (!seg) return false;
    out.segments.push_back(*seg);
    if (!s.peek_punct("::")) return true;
    s.eat_punct("::");
  }
}

// Content of an attribute's brackets: a path, then nothing, one delimited
// group, or `=` and an expression.
bool parse_attr_content(ParseStream& c, Attribute& attr) {
  // A `$meta` fragment arrives as one invisible group; read through it.
  if (c.remaining() == 1 && c.peek_group(host::Delimiter::None)) {
    // The recursion unwraps fragments nested in one another. The group must be the only tree,
    // otherwise what follows it would be lost.
    std::uint32_t g = c.bump();
    std::optional<ParseStream> inner = c.enter(g);
    if (!inner || !parse_attr_content(*inner, attr)) return false;
    c.finish_group(*inner);
    return true;
  }
  if (!parse_attr_path(c, attr.path)) return false;
  // An invisible group is excluded because it is not a written delimiter. A real one is stepped
  // over as a single tree, with its content unread.
  if (c.peek_any_group() && !c.peek_group(host::Delimiter::None)) {
    c.bump();
    attr.form = Attribute::Form::Delimited;
  } else if (c.peek_punct("=")) {
    c.bump();
    attr.form = Attribute::Form::NameValue;
    // The range is dropped: the call only checks the value and moves the stream past it.
    if (!parse_expr(c)) return false;
  }
  return true;
}

// The caller must already have seen `#`, and `!` too when `inner` is set, since both are taken by
// unchecked bumps.
bool parse_attribute(ParseStream& s, bool inner, std::vector<Attribute>& out) {
  Attribute attr;
  attr.inner = inner;
  attr.pound = s.bump();
  if (inner) attr.bang = s.bump();
  std::optional<std::uint32_t> bracket = s.expect_group(host::Delimiter::Bracket);
  if (!bracket) return false;
  attr.bracket = *bracket;
  std::optional<ParseStream> content = s.enter(*bracket);
  if (!content || !parse_attr_content(*content, attr)) return false;
  s.finish_group(*content);
  out.push_back(std::move(attr));
  return true;
}

bool at_inner_attribute(const ParseStream& s) {
  const Entry* pound = s.peek(0);
  const Entry* bang = s.peek(1);
  return pound && pound->punct() && pound->punct()->ch == '#' && bang && bang->punct() &&
         bang->punct()->ch == '!';
}

// Absent visibility is a success that consumes nothing, so false means a real parse failure.
bool parse_visibility(ParseStream& s, Visibility& out) {
  if (s.peek_group(host::Delimiter::None)) {
    std::uint32_t g = s.position();
    std::optional<ParseStream> inner = s.enter(g);
    if (!inner) return false;
    // The empty group still occupies a tree and has to be consumed, or the signature would start
    // on it.
    if (inner->eof()) {  // an empty `$vis`: no visibility
      s.bump();
      return true;
    }
    // `enter` was given the group's index without a bump, so the stream still stands on the group
    // here.
    if (!inner->peek_keyword("pub")) return true;  // some other fragment; the signature will see it
    s.bump();
    // Read to check the fragment's content; the caller receives only the group's index.
    Visibility within;
    if (!parse_visibility(*inner, within)) return false;
    s.finish_group(*inner);
    out.fragment = g;
    return true;
  }
  if (!s.peek_keyword("pub")) return true;
  out.pub = s.bump();
  if (s.peek_group(host::Delimiter::Parenthesis)) out.restriction = s.bump();
  return true;
}

// The modifiers are tested in one fixed order, so `unsafe const fn` takes `unsafe` and then fails
// where `fn` is expected. Generic parameters and the where clause, which come on either side of
// the parameters and return type, both fill `sig.generics`.
bool parse_signature(ParseStream& s, Signature& sig) {
  if (s.peek_keyword("const")) sig.const_kw = s.bump();
  if (s.peek_keyword("async")) sig.async_kw = s.bump();
  if (s.peek_keyword("unsafe")) sig.unsafe_kw = s.bump();
  if (s.peek_keyword("extern")) {
    sig.extern_kw = s.bump();
    if (s.peek_literal()) sig.abi = s.bump();
  }
  std::optional<std::uint32_t> fn = s.expect_keyword("fn");
  if (!fn) return false;
  sig.fn_kw = *fn;
  std::optional<std::uint32_t> name = s.expect_ident();
  if (!name) return false;
  sig.name = *name;
  if (s.peek_punct("<") && !parse_generic_params(s, sig.generics)) return false;
  std::optional<std::uint32_t> params = s.expect_group(host::Delimiter::Parenthesis);
  if (!params) return false;
  sig.params_group = *params;
  std::optional<ParseStream> content = s.enter(*params);
  if (!content || !parse_fn_params(*content, sig.params)) return false;
  s.finish_group(*content);
  if (s.peek_punct("->")) {
    // Recorded before `eat_punct` moves past both characters, so the index is that of the `-`.
    sig.arrow = s.position();
    s.eat_punct("->");
    sig.output = parse_type(s);
    if (!sig.output) return false;
  }
  if (s.peek_keyword("where") && !parse_where_clause(s, sig.generics)) return false;
  return true;
}

// Statements are kept at the body's top level only; the groups inside them
// go back to the compiler untouched. A statement ends after a `;`.
void split_statements(ParseStream& body, std::vector<TokenRange>& out) {
  // For `let a = 1; a` the ranges hold five trees and one tree. A `;` inside a nested group does
  // not split, because the group is one tree here, and `if x {} y` stays a single range.
  std::uint32_t start = body.position();
  while (!body.eof()) {
    const Entry* e = body.peek();
    body.bump();
    if (e->punct() && e->punct()->ch == ';') {
      out.push_back(body.range_from(start));
      start = body.position();
    }
  }
  // Keeps a tail without `;`. An empty body, or one ending in `;`, adds nothing.
  if (body.position() != start) out.push_back(body.range_from(start));
}

// The body's brace group; a `$body:block` fragment arrives as an invisible
// group around it, which the grammar sees through.
std::optional<std::uint32_t> expect_body_group(ParseStream& s) {
  if (s.peek_group(host::Delimiter::None)) {
    std::optional<ParseStream> inner = s.enter(s.position());
    if (!inner) return std::nullopt;
    if (inner->remaining() == 1 && inner->peek_group(host::Delimiter::Brace)) {
      s.bump();
      // This index comes from the inner stream, yet `parse_body` enters it through the outer one,
      // so both must number trees in the same buffer.
      return inner->bump();
    }
  }
  return s.expect_group(host::Delimiter::Brace);
}

bool parse_body(ParseStream& s, FunctionItem& fn) {
  std::optional<std::uint32_t> brace = expect_body_group(s);
  if (!brace) return false;
  fn.body.brace = *brace;
  std::optional<ParseStream> body = s.enter(*brace);
  if (!body) return false;
  // Inner attributes must be consumed before the split, or their trees would become part of the
  // first statement.
  while (at_inner_attribute(*body)) {
    if (!parse_attribute(*body, true, fn.attributes)) return false;
  }
  split_statements(*body, fn.body.statements);
  return true;
}

}  // namespace

std::optional<FunctionItem> parse_function_item(ParseStream& s) {
  FunctionItem fn;
  while (s.peek_punct("#")) {
    if (!parse_attribute(s, false, fn.attributes)) return std::nullopt;
  }
  if (!parse_visibility(s, fn.visibility) || !parse_signature(s, fn.signature) || !parse_body(s, fn))
    return std::nullopt;
  if (fail_on_leftover(s)) return std::nullopt;
  return fn;
}

bool attribute_is(const TokenBuffer& buffer, const Attribute& attr, std::string_view word) {
  // The size test also protects the `segments[0]` access below.
  if (attr.path.leading_colon || attr.path.segments.size() != 1) return false;
  const host::Ident* id = buffer[attr.path.segments[0]].ident();
  return id != nullptr && !id->raw && id->sym.text() == word;
}

}  // namespace vornic::syntax
