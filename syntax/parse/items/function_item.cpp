#include "syntax/parse/items/function_item.hpp"

#include "syntax/parse/grammar/simple_path.hpp"

namespace vornic::syntax {
namespace {

// Content of an attribute's brackets: a path, then nothing, one delimited
// group, or `=` and an expression.
bool parse_attr_content(ParseStream& c, Attribute& attr) {
  if (!parse_simple_path(c, PathWords::Any, attr.path)) return false;
  if (c.peek_any_group() && !c.peek_group(host::Delimiter::None)) {
    c.bump();
    attr.form = Attribute::Form::Delimited;
  } else if (c.peek_punct("=")) {
    c.bump();
    attr.form = Attribute::Form::NameValue;
    if (!parse_expr(c)) return false;
  }
  return true;
}

// The content of an attribute's brackets, also as a `$m:meta` fragment: an
// invisible group around all of it.
bool parse_attr_brackets(ParseStream& c, Attribute& attr) {
  if (c.remaining() != 1 || !c.peek_group(host::Delimiter::None)) return parse_attr_content(c, attr);
  return parse_fragment(c, [&](ParseStream& content) { return parse_attr_content(content, attr); });
}

enum class AttrStyle : std::uint8_t { Outer, Inner };  // `#[..]`, `#![..]`

bool parse_attribute(ParseStream& s, AttrStyle style, List<Attribute>& out) {
  Attribute attr;
  attr.inner = style == AttrStyle::Inner;
  attr.pound = s.bump();
  if (attr.inner) attr.bang = s.bump();
  Optional<TreeIndex> bracket = parse_group(s, host::Delimiter::Bracket,
                                            [&](ParseStream& content) { return parse_attr_brackets(content, attr); });
  if (!bracket) return false;
  attr.bracket = *bracket;
  out.push_back(vornic::move(attr));
  return true;
}

bool at_inner_attribute(const ParseStream& s) { return s.peek_punct("#") && s.peek_punct("!", 1); }

// `pub`, `pub(...)`, or a `$vis:vis` fragment: an invisible group holding one
// of those or nothing; another fragment here is the signature's. An empty
// group is no visibility and is not printed; any other is printed back.
bool parse_visibility(ParseStream& s, Visibility& out) {
  if (s.peek_group(host::Delimiter::None)) {
    const ParseStream look(s.buffer(), s.buffer().look_through(s.position()), s.state());
    if (!look.eof() && !look.peek_keyword("pub")) return true;
    if (s.buffer().enter(s.position()).size() != 0) out.fragment = s.position();
    return parse_fragment(s, [](ParseStream& inner) {
      if (inner.eat_keyword("pub") && inner.peek_group(host::Delimiter::Parenthesis)) inner.bump();
      return true;
    });
  }
  if (!s.peek_keyword("pub")) return true;
  out.pub = s.bump();
  if (s.peek_group(host::Delimiter::Parenthesis)) out.restriction = s.bump();
  return true;
}

bool parse_signature(ParseStream& s, Signature& sig) {
  if (s.peek_keyword("const")) sig.const_kw = s.bump();
  if (s.peek_keyword("async")) sig.async_kw = s.bump();
  if (s.peek_keyword("unsafe")) sig.unsafe_kw = s.bump();
  if (s.peek_keyword("extern")) {
    sig.extern_kw = s.bump();
    if (s.peek_literal()) sig.abi = s.bump();
  }
  Optional<TreeIndex> fn = s.expect_keyword("fn");
  if (!fn) return false;
  sig.fn_kw = *fn;
  Optional<TreeIndex> name = s.expect_ident();
  if (!name) return false;
  sig.name = *name;
  if (s.peek_punct("<") && !parse_generic_params(s, sig.generics)) return false;
  Optional<TreeIndex> params = parse_group(s, host::Delimiter::Parenthesis,
                                           [&](ParseStream& content) { return parse_fn_params(content, sig.params); });
  if (!params) return false;
  sig.params_group = *params;
  if (s.peek_punct("->")) {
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
void split_statements(ParseStream& body, List<TokenRange>& out) {
  TreeIndex start = body.position();
  while (!body.eof()) {
    const Entry* e = body.peek();
    body.bump();
    if (e->punct() && e->punct()->ch == ';') {
      out.push_back(body.range_from(start));
      start = body.position();
    }
  }
  if (body.position() != start) out.push_back(body.range_from(start));
}

// The body's brace group (inside its fragment for a `$b:block`), read to its
// end from a copy: the group keeps its own stream, to be printed whole, and
// without inner attributes nothing of its content is read.
bool parse_body(ParseStream& s, FunctionItem& fn) {
  auto read = [&](ParseStream& body) {
    while (at_inner_attribute(body)) {
      if (!parse_attribute(body, AttrStyle::Inner, fn.attributes)) return false;
    }
    split_statements(body, fn.body.statements);
    return true;
  };
  Optional<TreeIndex> brace = parse_group(s, host::Delimiter::Brace, read, Entering::InnerAttributesOfACopy);
  if (!brace) return false;
  fn.body.brace = *brace;
  return true;
}

}  // namespace

Optional<FunctionItem> parse_function_item(ParseStream& s) {
  FunctionItem fn;
  while (s.peek_punct("#")) {
    if (!parse_attribute(s, AttrStyle::Outer, fn.attributes)) return {};
  }
  if (!parse_visibility(s, fn.visibility) || !parse_signature(s, fn.signature) || !parse_body(s, fn)) return {};
  return fn;
}

bool attribute_is(const TokenBuffer& buffer, const Attribute& attr, TextView word) {
  if (attr.path.leading_colon || attr.path.segments.size() != 1) return false;
  const host::Ident* id = buffer[attr.path.segments[0]].ident();
  return id != nullptr && !id->raw && id->sym.text() == word;
}

}  // namespace vornic::syntax
