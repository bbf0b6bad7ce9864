/*
 * Runs one named grammar rule inside a macro call of the in-process host and turns the answer back
 * into text that tests can compare. `probe` runs within the call and writes each range as a label
 * followed by `to` or `empty`, with the place held in the spans of these identifiers. `read` looks
 * the spans up in the same host and cuts the matching text out of the source, so the labels
 * written and the labels read have to change together. `run` joins the two steps, and the expect
 * functions hold the outcome against a table row.
 */
#include "tests/unit/grammar_probe.hpp"

#include <gtest/gtest.h>

#include "host/call/span.hpp"
#include "host/tokens/token_tree.hpp"
#include "syntax/parse/grammar/grammar.hpp"
#include "syntax/print/compile_error.hpp"
#include "syntax/print/token_builder.hpp"
#include "tests/host/run_entry.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic::syntax::grammar_probe {

using testhost::Expansion;
using testhost::FlatToken;
using testhost::TestHost;

namespace {

// The result travels in the spans: the label points at the first tree and `to` at the last. An
// empty range has neither tree, so it is sent off with the call site before `r.last()` is used.
void emit(TokenBuilder& out, TokenBuffer& buf, std::string_view label, TokenRange r) {
  host::Span call = host::Span::call_site();
  if (r.empty()) {
    out.ident(label, call);
    out.ident("empty", call);
    return;
  }
  out.ident(label, buf[r.begin].span());
  out.ident("to", buf[r.last()].span());
}

const char* kind_name(GenericParam::Kind k) {
  switch (k) {
    case GenericParam::Kind::Lifetime: return "lifetime";
    case GenericParam::Kind::Type: return "type";
    case GenericParam::Kind::Const: return "const";
  }
  return "?";
}

// Arguments: the rule's name. Item: the text it parses.
host::TokenStream probe(host::TokenStream arguments, host::TokenStream item) {
  std::string rule;
  {
    // The buffer ends with this block, so the rule's name is copied out of it. Without a leading
    // identifier `rule` stays empty and the answer is the `unknown rule` refusal.
    TokenBuffer args(std::move(arguments), host::Span::call_site());
    const TreeIndex first = args.root().begin;
    if (args.root().size() != 0 && args[first].ident() != nullptr) rule = std_string(args[first].ident()->sym.text());
  }
  TokenBuffer buf(std::move(item), host::Span::call_site());
  ParseState state;
  ParseStream top(buf, buf.root(), state);
  // `s` moves on with the rule, while `top` keeps the start of the item for `fail_on_leftover`.
  ParseStream s = top;
  TokenBuilder out;
  bool ok = false;
  if (rule == "type" || rule == "pattern" || rule == "expr" || rule == "bounds") {
    Optional<TokenRange> r = rule == "type"      ? parse_type(s)
                             : rule == "pattern" ? parse_param_pattern(s)
                             : rule == "expr"    ? parse_expr(s)
                                                 : parse_bounds(s);
    ok = r.has_value();
    if (ok) emit(out, buf, rule, *r);
  } else if (rule == "generics" || rule == "where") {
    Generics g;
    ok = rule == "generics" ? parse_generic_params(s, g) : parse_where_clause(s, g);
    if (ok) {
      for (const auto& [p, comma] : g.params) {
        emit(out, buf, kind_name(p.kind), p.range);
        if (comma) out.ident("comma", buf[*comma].span());
      }
      if (g.lt) out.ident("lt", buf[*g.lt].span());
      if (g.gt) out.ident("gt", buf[*g.gt].span());
      if (g.where_clause) emit(out, buf, "where", *g.where_clause);
    }
  } else if (rule == "angle") {
    Optional<AngleArgs> a = parse_angle_args(s);
    ok = a.has_value();
    if (ok) {
      if (a->colon2) out.ident("colon2", buf[*a->colon2].span());
      for (const auto& [arg, comma] : a->args) {
        emit(out, buf, arg.lifetime ? "lifetime" : "arg", arg.range);
        if (comma) out.ident("comma", buf[*comma].span());
      }
      out.ident("lt", buf[a->lt].span());
      out.ident("gt", buf[a->gt].span());
    }
  } else if (rule == "params") {
    Optional<TreeIndex> g = s.expect_group(host::Delimiter::Parenthesis);
    Optional<ParseStream> content;
    if (g) content = s.enter(*g);
    ParamList list;
    ok = content && parse_fn_params(*content, list);
    if (ok) {
      s.finish_group(*content);
      for (const auto& [p, comma] : list.params) {
        emit(out, buf, "param", p.range);
        if (comma) out.ident("comma", buf[*comma].span());
      }
      if (list.variadic) emit(out, buf, "variadic", *list.variadic);
    }
  } else {
    s.fail("unknown rule");
  }
  // A rule can succeed with `state.leftover` set. This must run before `state.error` is looked at,
  // or such a case would count as accepted.
  if (ok && !state.error && state.leftover) fail_on_leftover(top);
  if (state.error) return render_compile_error(*state.error);
  if (!ok) {
    // No result and no error: the label is neither a compile error nor an expected item, so the
    // accepting and the refusing helper both fail on it.
    out.ident("failed_without_refusal", host::Span::call_site());
    return std::move(out).finish();
  }
  if (const Entry* next = s.peek()) {
    out.ident("next", next->span());
  } else {
    out.ident("eof", host::Span::call_site());
  }
  return std::move(out).finish();
}

}  // namespace

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file.
const testhost::RunEntry kProbe = &testhost::run_entry_of<probe>;

// The spans in `e` are looked up in `host` and used as offsets into `source`, so both must be the
// ones the expansion was made with.
Outcome read(TestHost& host, const Expansion& e, std::string_view source) {
  Outcome o;
  o.ok = e.ok;
  if (e.panic_text) o.protocol += "panic: " + *e.panic_text + "\n";
  for (const std::string& err : e.errors) o.protocol += err + "\n";
  if (!e.compile_errors.empty()) {
    o.error = e.compile_errors[0];
    return o;
  }
  auto text_of = [&](std::uint32_t from, std::uint32_t to) {
    const testhost::SpanRecord& a = host.span(from);
    const testhost::SpanRecord& b = host.span(to);
    return std::string(source.substr(a.begin, b.end - a.begin));
  };
  const std::vector<FlatToken>& t = e.tokens;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string& label = t[i].text;
    if (label == "next") {
      o.rest = std::string(source.substr(host.span(t[i].span).begin));
    } else if (label == "eof") {
      o.rest.clear();
    } else if (i + 1 < t.size() && t[i + 1].text == "to") {
      o.items.push_back(label + " " + text_of(t[i].span, t[i + 1].span));
      // Steps over `to`, which would otherwise be read as a label of its own.
      ++i;
    } else if (i + 1 < t.size() && t[i + 1].text == "empty") {
      o.items.push_back(label + " <empty>");
      ++i;
    } else {
      o.items.push_back(label);
    }
  }
  return o;
}

Outcome run(std::string_view rule, std::string_view source) {
  TestHost host;
  Expansion e = host.expand(kProbe, rule, source);
  return read(host, e, source);
}

namespace {

// Where a refusal points, as the source from that tree on ("" for the call
// site, i.e. the end of the input).
std::string refusal_place(const testhost::CompileError& err, std::string_view source) {
  if (err.start_where == "call_site") return "";
  // "L:C" in a one-line source.
  std::size_t colon = err.start_where.find(':');
  if (colon == std::string::npos || err.start_where.substr(0, colon) != "1") return "?" + err.start_where;
  std::size_t column = std::stoul(err.start_where.substr(colon + 1));
  return std::string(source.substr(column - 1));
}

}  // namespace

void expect_accepted(std::string_view rule, const Accepted& c) {
  Outcome o = run(rule, c.source);
  EXPECT_TRUE(o.ok) << rule << " [" << c.source << "] " << o.protocol;
  EXPECT_EQ(o.protocol, "") << rule << " [" << c.source << "]";
  if (o.error) {
    ADD_FAILURE() << rule << " [" << c.source << "] refused: " << o.error->message << " at " << o.error->start_where;
    return;
  }
  // In a helper this leaves the helper alone, so the caller's loop goes on with the next row.
  ASSERT_FALSE(o.items.empty()) << rule << " [" << c.source << "]";
  EXPECT_EQ(o.rest, c.rest) << rule << " [" << c.source << "]";
  // The row's rest must be the exact tail of its source. `x: u8` with the rest `: u8` leaves `x`,
  // so the first item has to be `pattern x`.
  std::string covered = c.source.substr(0, c.source.size() - c.rest.size());
  while (!covered.empty() && covered.back() == ' ') covered.pop_back();
  std::string expected = rule == "type" || rule == "pattern" || rule == "expr" || rule == "bounds"
                             ? std::string(rule) + " " + (covered.empty() ? "<empty>" : covered)
                             : "";
  if (!expected.empty()) {
    EXPECT_EQ(o.items[0], expected) << "[" << c.source << "]";
  }
}

void expect_refused(std::string_view rule, const Refused& c) {
  Outcome o = run(rule, c.source);
  EXPECT_EQ(o.protocol, "") << rule << " [" << c.source << "]";
  if (!o.error) {
    ADD_FAILURE() << rule << " [" << c.source << "] accepted, rest [" << o.rest << "]";
    return;
  }
  EXPECT_EQ(o.error->message, c.message) << rule << " [" << c.source << "]";
  EXPECT_EQ(refusal_place(*o.error, c.source), c.at) << rule << " [" << c.source << "] " << o.error->message;
}

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace vornic::syntax::grammar_probe
