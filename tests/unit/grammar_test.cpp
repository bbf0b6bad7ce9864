// The grammar rules, driven through the in-process test host: each case is
// one source text given to one rule inside a real call. A probe macro runs
// the rule and answers with the ranges it produced (by the spans of their
// first and last trees) and the tree it stopped at, or with the refusal.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/span.hpp"
#include "host/token_tree.hpp"
#include "syntax/parse/grammar.hpp"
#include "syntax/parse/token_buffer.hpp"
#include "syntax/print/token_builder.hpp"
#include "tests/host/run_entry.hpp"
#include "tests/host/test_host.hpp"

namespace vornic::syntax {
namespace {

using testhost::Expansion;
using testhost::FlatToken;
using testhost::Method;
using testhost::TestHost;

// ---- The probe --------------------------------------------------------------

void emit(TokenBuilder& out, TokenBuffer& buf, std::string_view label, TokenRange r) {
  // Used where there is no tree to point at. An empty range has no first or last tree, so it must
  // be answered before `buf[r.begin]` and `r.last()` are reached.
  host::Span call = host::Span::call_site();
  if (r.empty()) {
    out.ident(label, call);
    out.ident("empty", call);
    return;
  }
  // The two identifiers carry the result in their spans: the label points at the first tree of the
  // range and `to` at the last. For `Vec<u8>, x` these are `Vec` and `>`, from which `read` cuts
  // out `Vec<u8>`.
  out.ident(label, buf[r.begin].span());
  out.ident("to", buf[r.last()].span());
}

// The returned word becomes the label of the parameter, so the generics table spells it in front
// of the source text.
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
  // Stays empty when the arguments are empty or do not start with an identifier. No branch below
  // matches then, and the probe answers with the `unknown rule` refusal.
  std::string rule;
  {
    // The buffer ends with this block, so the name has to be copied out of it into `rule`.
    TokenBuffer args(std::move(arguments), host::Span::call_site());
    const TreeIndex first = args.root().begin;
    if (args.root().size() != 0 && args[first].ident() != nullptr)
      rule = std::string(args[first].ident()->sym.text());
  }
  TokenBuffer buf(std::move(item), host::Span::call_site());
  ParseState state;
  ParseStream top(buf, buf.root(), state);
  // `s` moves on while the rule reads; `top` keeps the start of the item for `fail_on_leftover`.
  // Both work on the one `state`, which is where the probe looks for a refusal.
  ParseStream s = top;
  TokenBuilder out;
  bool ok = false;
  if (rule == "type" || rule == "pattern" || rule == "expr" || rule == "bounds") {
    // These four rules give back a bare range, so they share one form of answer: the range under
    // the rule's own name. That name is also what `expect_accepted` puts in front of the covered
    // text.
    std::optional<TokenRange> r = rule == "type"      ? parse_type(s)
                                  : rule == "pattern" ? parse_param_pattern(s)
                                  : rule == "expr"    ? parse_expr(s)
                                                      : parse_bounds(s);
    ok = r.has_value();
    if (ok) emit(out, buf, rule, *r);
  } else if (rule == "generics" || rule == "where") {
    Generics g;
    // Both rules fill the same `Generics`, so one writer serves both and leaves out what the rule
    // did not set.
    ok = rule == "generics" ? parse_generic_params(s, g) : parse_where_clause(s, g);
    if (ok) {
      // Parameters are written first, each followed by its comma if it has one, and the brackets
      // after them. The tables list items in this order and not in source order: `<T,>` gives
      // `type T`, `comma`, `lt`, `gt`.
      for (const auto& [p, comma] : g.params) {
        emit(out, buf, kind_name(p.kind), p.range);
        if (comma) out.ident("comma", buf[*comma].span());
      }
      if (g.lt) out.ident("lt", buf[*g.lt].span());
      if (g.gt) out.ident("gt", buf[*g.gt].span());
      if (g.where_clause) emit(out, buf, "where", *g.where_clause);
    }
  } else if (rule == "angle") {
    std::optional<AngleArgs> a = parse_angle_args(s);
    ok = a.has_value();
    if (ok) {
      if (a->colon2) out.ident("colon2", buf[*a->colon2].span());
      for (const auto& [arg, comma] : a->args) {
        // A lifetime standing alone gets its own label. `'a + Trait` also begins with a lifetime
        // but has to come out as `arg`.
        emit(out, buf, arg.lifetime ? "lifetime" : "arg", arg.range);
        if (comma) out.ident("comma", buf[*comma].span());
      }
      out.ident("lt", buf[a->lt].span());
      out.ident("gt", buf[a->gt].span());
    }
  } else if (rule == "params") {
    // The rule works on the inside of the parentheses, so the group is taken from `s` and entered
    // first. If the group is missing or cannot be entered, `content` stays empty and
    // `parse_fn_params` is not called.
    std::optional<TreeIndex> g = s.expect_group(host::Delimiter::Parenthesis);
    std::optional<ParseStream> content;
    if (g) content = s.enter(*g);
    ParamList list;
    ok = content && parse_fn_params(*content, list);
    if (ok) {
      // Closes the group with the inner stream where the rule left it. This has to come before the
      // check of `state.leftover` that follows the branches.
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
  // A rule can succeed and still have `state.leftover` set. That is turned into an error here, so
  // this has to run before `state.error` is looked at. An error that is already there is kept.
  if (ok && !state.error && state.leftover) fail_on_leftover(top);
  // With an error the rendered message is the whole answer. The identifiers gathered in `out` are
  // dropped, so a refusal does not come with partial ranges.
  if (state.error) return render_compile_error(*state.error);
  if (!ok) {
    // The rule gave no result and recorded no error either. This label keeps the case visible: it
    // is no compile error, so `expect_refused` fails, and it is no range, so it does not match an
    // expected item.
    out.ident("failed_without_refusal", host::Span::call_site());
    return std::move(out).finish();
  }
  // `s` stands behind the node, so this is the first tree the rule did not take. At the end there
  // is no such tree, and `eof` gets the call site instead.
  if (const Entry* next = s.peek()) {
    out.ident("next", next->span());
  } else {
    out.ident("eof", host::Span::call_site());
  }
  return std::move(out).finish();
}

// The host is given this pointer to run the macro. `probe` is a template argument, so the entry is
// bound to it at compile time.
constexpr testhost::RunEntry kProbe = &testhost::run_entry_of<probe>;

// ---- Reading the answer -----------------------------------------------------

struct Outcome {
  bool ok = false;
  std::vector<std::string> items;  // "label text" for each range, "label" for a lone tree
  std::string rest;                // the source from the tree the rule stopped at
  // Holds the first compile error; `items` and `rest` are then left empty.
  std::optional<testhost::CompileError> error;
  std::string protocol;            // panics and protocol errors
};

// `host` must be the one that ran the expansion, because the tokens hold span numbers that are
// looked up in it. `source` must be the text it was given, because the spans are used as offsets
// into it.
Outcome read(TestHost& host, const Expansion& e, std::string_view source) {
  Outcome o;
  o.ok = e.ok;
  // Kept apart from `error`: a refusal is a valid answer of the probe, while a panic or a host
  // error means that the call itself went wrong. Both expect helpers want this text to be empty.
  if (e.panic_text) o.protocol += "panic: " + *e.panic_text + "\n";
  for (const std::string& err : e.errors) o.protocol += err + "\n";
  if (!e.compile_errors.empty()) {
    // The first error is the one compared. The token walk is skipped, since a rendered error is
    // not made of the probe's labels.
    o.error = e.compile_errors[0];
    return o;
  }
  // Runs from the start of the first tree to the end of the last and copies the source between
  // them, so the spacing is kept and the tables can repeat their sources as written.
  auto text_of = [&](std::uint32_t from, std::uint32_t to) {
    const testhost::SpanRecord& a = host.span(from);
    const testhost::SpanRecord& b = host.span(to);
    return std::string(source.substr(a.begin, b.end - a.begin));
  };
  const std::vector<FlatToken>& t = e.tokens;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string& label = t[i].text;
    // `next` and `eof` close the answer and have no partner token, so they are tested before the
    // look-ahead for `to` and `empty`.
    if (label == "next") {
      o.rest = std::string(source.substr(host.span(t[i].span).begin));
    } else if (label == "eof") {
      o.rest.clear();
    } else if (i + 1 < t.size() && t[i + 1].text == "to") {
      // The label's span is the start and the span of `to` is the end. For `u8, u16` the tokens
      // `type`, `to`, `next` give the item `type u8` and the rest `, u16`.
      o.items.push_back(label + " " + text_of(t[i].span, t[i + 1].span));
      // Steps over `to`; left in place it would be read as a label and add an item of its own.
      ++i;
    } else if (i + 1 < t.size() && t[i + 1].text == "empty") {
      o.items.push_back(label + " <empty>");
      ++i;
    } else {
      // A label for a single tree, such as `comma`, `lt` or `gt`. Its presence and order are the
      // answer, so its source text is not looked up.
      o.items.push_back(label);
    }
  }
  return o;
}

Outcome run(std::string_view rule, std::string_view source) {
  // A host for each call keeps one case apart from the next. It has to live until `read` is done,
  // because the spans are looked up in it.
  TestHost host;
  Expansion e = host.expand(kProbe, rule, source);
  return read(host, e, source);
}

// Where a refusal points, as the source from that tree on ("" for the call
// site, i.e. the end of the input).
std::string refusal_place(const testhost::CompileError& err, std::string_view source) {
  if (err.start_where == "call_site") return "";
  // "L:C" in a one-line source.
  std::size_t colon = err.start_where.find(':');
  if (colon == std::string::npos || err.start_where.substr(0, colon) != "1") return "?" + err.start_where;
  std::size_t column = std::stoul(err.start_where.substr(colon + 1));
  // Columns count from 1: in `Vec<u8 u16>` the tree `u16` is at `1:8`, and `substr(7)` gives
  // `u16>`.
  return std::string(source.substr(column - 1));
}

// ---- Table helpers ----------------------------------------------------------

struct Accepted {
  std::string source;
  // Must be the exact tail of `source`, because its length is used to cut off the covered text.
  std::string rest;  // what follows the node
};

struct Refused {
  std::string source;
  // Compared in full, so a change of wording in the grammar has to be repeated in the tables.
  std::string message;
  std::string at;  // the source from the tree it points at; "" = end of input
};

// Checks one table row. The rule and the source go into each failure text, because all rows fail
// on the same few lines. `ASSERT_FALSE` and the early return leave this helper alone, so the
// caller's loop still runs the remaining rows.
void expect_accepted(std::string_view rule, const Accepted& c) {
  Outcome o = run(rule, c.source);
  EXPECT_TRUE(o.ok) << rule << " [" << c.source << "] " << o.protocol;
  EXPECT_EQ(o.protocol, "") << rule << " [" << c.source << "]";
  if (o.error) {
    ADD_FAILURE() << rule << " [" << c.source << "] refused: " << o.error->message << " at "
                  << o.error->start_where;
    return;
  }
  // Guards the access to `items[0]` at the end.
  ASSERT_FALSE(o.items.empty()) << rule << " [" << c.source << "]";
  EXPECT_EQ(o.rest, c.rest) << rule << " [" << c.source << "]";
  // Takes the rest off the end, then the spaces between the node and the rest: `Vec<u8> x` with
  // the rest `x` leaves `Vec<u8> ` and after the loop `Vec<u8>`, so the item has to be `type
  // Vec<u8>`.
  std::string covered = c.source.substr(0, c.source.size() - c.rest.size());
  while (!covered.empty() && covered.back() == ' ') covered.pop_back();
  // Rules that answer with one range under their own name are compared with the covered text. An
  // empty range, as `bounds` gives for an empty source, reads `bounds <empty>`. For other rules
  // the string stays empty and the comparison is skipped.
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
    // The rest tells how far the rule got before it wrongly accepted the source. The return keeps
    // the empty `o.error` from being dereferenced below.
    ADD_FAILURE() << rule << " [" << c.source << "] accepted, rest [" << o.rest << "]";
    return;
  }
  EXPECT_EQ(o.error->message, c.message) << rule << " [" << c.source << "]";
  EXPECT_EQ(refusal_place(*o.error, c.source), c.at) << rule << " [" << c.source << "] " << o.error->message;
}

// A count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// ---- Types ------------------------------------------------------------------

TEST(GrammarType, AcceptsWhatASignatureCanHold) {
  // An empty second field means that the whole source is one type. The rows at the end fix where a
  // type stops, above all at `+`: `&dyn A + B` leaves `+ B`, while `&(dyn A + B)` and a bare `impl
  // A + B` take both bounds. In the same way `fn() -> u8 + Send` stops after `u8`, but `impl Fn()
  // -> u8 + Send` goes on, because there the `+` continues the bound list.
  const Accepted cases[] = {
      {"u8", ""},
      {"Vec<Option<&'a T>>", ""},
      {"a::B::<C>", ""},
      {"<T as Trait>::Out", ""},
      {"<T>::X", ""},
      {"<T as a::Trait<U>>::Out<'a>", ""},
      {"Self", ""},
      {"Self::Assoc", ""},
      {"crate::x", ""},
      {"super::y", ""},
      {"self::z::W", ""},
      {"::std::vec::Vec<u8>", ""},
      {"r#type", ""},
      {"Fn(A, B) -> C", ""},
      {"FnMut()", ""},
      {"FnOnce(u8,) -> Option<u8>", ""},
      {"impl Trait + Send + 'a", ""},
      {"impl Trait +", ""},
      {"impl for<'a> Fn(&'a u8)", ""},
      {"impl use<'a, T> Trait", ""},
      {"impl Iterator<Item = u8> + use<>", ""},
      {"impl Fn(&str) -> Result<(), Box<dyn Error>>", ""},
      {"impl Fn() -> u8 + Send", ""},
      {"impl ~const Trait", ""},
      {"impl const Trait", ""},
      {"impl ?Sized", ""},
      {"impl async Fn()", ""},
      {"impl [const] Trait", ""},
      {"impl Trait<method(..): Send>", ""},
      {"dyn Trait + 'a", ""},
      {"dyn 'a + Trait", ""},
      {"dyn for<'a> Fn(&'a u8) -> &'a u8 + Send", ""},
      {"&(dyn A + B)", ""},
      {"Box<dyn Fn() -> u8 + Send + 'static>", ""},
      {"Box<dyn Error + Send + Sync>", ""},
      {"Box<Trait + Send>", ""},
      {"Box<'a + Trait>", ""},
      {"(Trait) + Send", ""},
      {"&T", ""},
      {"&'a mut T", ""},
      {"&&&'a T", ""},
      {"&'_ str", ""},
      {"&'static str", ""},
      {"*const T", ""},
      {"*mut *const T", ""},
      {"[T]", ""},
      {"[T; N]", ""},
      {"[T; { N + 1 }]", ""},
      {"[u8; 3]", ""},
      {"[[u8; 4]; N * 2 + 1]", ""},
      {"[u8; _]", ""},
      {"()", ""},
      {"(T,)", ""},
      {"(A, B)", ""},
      {"(A, B,)", ""},
      {"(T)", ""},
      {"(u8, (u16, [u32; 2]))", ""},
      {"fn(u8) -> u8", ""},
      {"unsafe extern \"C\" fn(i32, ...) -> i32", ""},
      {"extern fn()", ""},
      {"unsafe fn(x: u8, _: u16)", ""},
      {"fn(#[attr] u8)", ""},
      {"for<'a> fn(&'a u8)", ""},
      {"for<'a> unsafe extern \"C\" fn(&'a u8) -> &'a u8", ""},
      {"for<'a> Trait<'a>", ""},
      {"!", ""},
      {"_", ""},
      {"m!(..)", ""},
      {"m![..]", ""},
      {"m!{..}", ""},
      {"a::m!(x y z)", ""},
      {"Iterator<Item = u8>", ""},
      {"Foo<Item: Clone>", ""},
      {"Foo<Item: Clone + 'a,>", ""},
      {"Foo<Assoc<'a> = &'a u8>", ""},
      {"Foo<N = 3>", ""},
      {"Foo<N = { 3 }>", ""},
      {"Foo<3>", ""},
      {"Foo<{ N }>", ""},
      {"Foo<-1>", ""},
      {"Foo<'x'>", ""},
      {"Foo<true>", ""},
      {"Foo<false, \"s\", b'a'>", ""},
      {"Foo<'a, 'static, '_>", ""},
      {"Foo<>", ""},
      {"Foo<T,>", ""},
      {"Vec<Vec<Vec<u8>>>", ""},
      {"HashMap<K, Vec<V>>", ""},
      {"Option<<T as Trait>::Assoc>", ""},
      {"<<T as A>::B as C>::D", ""},
      {"<Vec<u8> as IntoIterator>::Item", ""},
      {"<[u8]>::Output", ""},
      {"T::method(..)", ""},
      {"Pin<&mut dyn Future<Output = ()>>", ""},
      // Where the type ends.
      {"Vec<u8> x", "x"},
      {"u8, u16", ", u16"},
      {"&dyn A + B", "+ B"},
      {"&impl A + B", "+ B"},
      {"impl A + B {}", "{}"},
      {"u8 = 5", "= 5"},
      {"T: Clone", ": Clone"},
      {"fn() -> u8 + Send", "+ Send"},
      {"Foo<Bar> where", "where"},
      {"u8 {}", "{}"},
      {"u8;", ";"},
      {"Vec<u8>>", ">"},
      {"a::b as c", "as c"},
  };
  for (const Accepted& c : cases) expect_accepted("type", c);
}

TEST(GrammarType, RefusesWhatNoTypeCanBe) {
  // An end of input inside a group still has a place: `[u8; ]` is refused at `]`. At the end of
  // the item there is no tree to point at and the place is the empty text, as for `Vec<u8`.
  // `Vec<u8 u16>` and `(u8 u16)` get different messages: angle brackets ask for `,` or `>`, while
  // in parentheses the second type is a leftover tree before `)`.
  const Refused cases[] = {
      {"", "unexpected end of input, expected type", ""},
      {",", "expected type", ","},
      {"{ x }", "expected type", "{ x }"},
      {"mut u8", "expected type", "mut u8"},
      {"1", "expected type", "1"},
      {"Vec<u8", "unexpected end of input, expected `,` or `>`", ""},
      {"Vec<u8 u16>", "expected `,` or `>`", "u16>"},
      {"Vec<,>", "expected type", ",>"},
      {"*u8", "expected `const` or `mut`", "u8"},
      {"&'a", "unexpected end of input, expected type", ""},
      {"(u8 u16)", "unexpected token, expected `)`", "u16)"},
      {"(u8, u16 u32)", "unexpected token, expected `)`", "u32)"},
      {"[u8 4]", "unexpected token, expected `]`", "4]"},
      {"[u8; 3 4]", "unexpected token, expected `]`", "4]"},
      {"[u8; ]", "unexpected end of input, expected an expression", "]"},
      {"[]", "unexpected end of input, expected type", "]"},
      {"impl", "unexpected end of input, expected a trait bound", ""},
      {"impl ,", "expected a trait bound", ","},
      {"dyn + A", "expected a trait bound", "+ A"},
      {"a::", "unexpected end of input, expected identifier", ""},
      {"a::+", "expected identifier", "+"},
      {"<T as Tr>", "expected `::`", ""},
      {"<T Tr>::X", "expected `>`", "Tr>::X"},
      {"fn", "unexpected end of input, expected parentheses", ""},
      {"extern \"C\" u8", "expected `fn`", "u8"},
      {"Fn(u8 u16)", "unexpected token, expected `)`", "u16)"},
      {"Fn() ->", "unexpected end of input, expected type", ""},
      {"impl Trait<Item = >", "expected type", ">"},
  };
  for (const Refused& c : cases) expect_refused("type", c);
}

TEST(GrammarType, DeepNestingIsRefusedNotFollowed) {
  // Built from `kMaxNesting`, so the expected text follows a changed limit. The repeat counts
  // below do not follow it and have to stay above it.
  const std::string message =
      "this item nests its syntax more than " + std::to_string(syntax::kMaxNesting) + " levels deep";
  {
    // Each `&` holds another type, so the depth grows with the number of signs although the token
    // stream itself is flat.
    Outcome o = run("type", repeat("&", 10000) + "u8");
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->message, message);
  }
  {
    Outcome o = run("type", repeat("&&", 5000) + "u8");
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->message, message);
  }
  {
    // Here the token stream is nested too, as each pair of parentheses is a group.
    Outcome o = run("type", repeat("(", 3000) + "u8" + repeat(")", 3000));
    ASSERT_TRUE(o.error);
    // Looks for the tail of the message, so a refusal that begins with other words passes as well.
    EXPECT_NE(o.error->message.find("levels deep"), std::string::npos) << o.error->message;
  }
  {
    // Angle brackets are plain punctuation in the token stream and form no groups, so these 2000
    // levels exist in the type grammar alone and the full message is expected.
    Outcome o = run("type", repeat("Vec<", 2000) + "u8" + repeat(">", 2000));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->message, message);
  }
  {
    Outcome o = run("type", repeat("[", 3000) + "u8" + repeat("]", 3000));
    ASSERT_TRUE(o.error);
    EXPECT_NE(o.error->message.find("levels deep"), std::string::npos) << o.error->message;
  }
  // Realistic depth is well inside the limit.
  Outcome o = run("type", repeat("Vec<", 30) + "u8" + repeat(">", 30));
  // The message is streamed when the check fails, and then `o.error` is set. On success the empty
  // optional is not touched.
  EXPECT_FALSE(o.error) << o.error->message;
}

// ---- Patterns ---------------------------------------------------------------

TEST(GrammarPattern, AcceptsParameterPatterns) {
  // A parameter pattern usually ends at the `:` before its type, and a range may lack its upper
  // end there: `1..: u8` is the pattern `1..` followed by `: u8`. `x @ A | B` stops at `| B`,
  // since an alternative belongs to the pattern only inside a group. Literals and ranges are
  // accepted as well, although Rust later turns down a parameter pattern that can fail to match;
  // the rule settles the syntax and no more.
  const Accepted cases[] = {
      {"x", ""},
      {"r#type", ""},
      {"mut x", ""},
      {"ref x", ""},
      {"ref mut x", ""},
      {"x @ Some(_)", ""},
      {"ref x @ 1..=5", ""},
      {"_", ""},
      {"..", ""},
      {"1", ""},
      {"-1", ""},
      {"\"str\"", ""},
      {"b'a'", ""},
      {"true", ""},
      {"1..=5", ""},
      {"'a'..='z'", ""},
      {"-5..=-1", ""},
      {"..=5", ""},
      {"5..", ""},
      {"1...5", ""},
      {"A::MIN..=B::MAX", ""},
      {"X..", ""},
      {"(a, b)", ""},
      {"(a | b, ..)", ""},
      {"[a, .., b]", ""},
      {"S { a, b: x, .. }", ""},
      {"S(a, _)", ""},
      {"Self { a }", ""},
      {"Self(x)", ""},
      {"a::B", ""},
      {"::a::B(c)", ""},
      {"a::B::<u8>(x)", ""},
      {"<T as Tr>::C", ""},
      {"<T>::C(x)", ""},
      {"&pat", ""},
      {"&mut x", ""},
      {"&&x", ""},
      {"&(a, b)", ""},
      {"box x", ""},
      {"m!(..)", ""},
      {"a::m![..]", ""},
      {"const { 3 }", ""},
      {"!", ""},
      // Where the pattern ends.
      {"x: u8", ": u8"},
      {"(a | b): T", ": T"},
      {"a | b", "| b"},
      {"x @ A | B", "| B"},
      {"1..: u8", ": u8"},
      {"S { a }: S", ": S"},
      {"x, y", ", y"},
  };
  for (const Accepted& c : cases) expect_accepted("pattern", c);
}

TEST(GrammarPattern, RefusesWhatNoPatternCanBe) {
  // `mut` and `ref` want a name after them, so `mut (a, b)` is refused at the group although `(a,
  // b)` alone is a pattern. `1..=` needs an upper end where `1..` does not. `& :` shows that the
  // place is that of the inner pattern, not of the `&`.
  const Refused cases[] = {
      {"", "unexpected end of input, expected pattern", ""},
      {"+", "expected pattern", "+"},
      {": u8", "expected pattern", ": u8"},
      {"{ a }", "expected pattern", "{ a }"},
      {"fn", "expected pattern", "fn"},
      {"mut (a, b)", "expected identifier", "(a, b)"},
      {"ref 1", "expected identifier", "1"},
      {"1..=", "unexpected end of input, expected pattern", ""},
      {"x @", "unexpected end of input, expected pattern", ""},
      {"& :", "expected pattern", ":"},
  };
  for (const Refused& c : cases) expect_refused("pattern", c);
  // Patterns nest through `&` as types do, so the same run of signs has to hit the limit here.
  Outcome o = run("pattern", repeat("&", 10000) + "x");
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->message,
            "this item nests its syntax more than " + std::to_string(syntax::kMaxNesting) + " levels deep");
}

TEST(GrammarPattern, GroupsAreCarriedWithoutEnteringThem) {
  // The sources hold groups within groups. The rule has to step over the outer one as a single
  // tree, which also means that it does not check what is written inside.
  for (const char* source : {"(a, [b, c])", "S { a: (b, c), d: [e, ..] }", "S(T(x), [y])", "m!(((x)))"}) {
    // `run` keeps its host to itself. This test makes its own, because the request count is read
    // from the host after the call.
    TestHost host;
    Expansion e = host.expand(kProbe, "pattern", source);
    Outcome o = read(host, e, source);
    EXPECT_FALSE(o.error) << source;
    // One for the arguments, one for the item: no group is entered.
    EXPECT_EQ(host.request_count(Method::ts_into_trees), 2u) << source;
  }
}

// ---- Expressions ------------------------------------------------------------

TEST(GrammarExpr, AcceptsAttributeValues) {
  // In an attribute a value is followed by the next entry, so the expression has to stop at the
  // comma: `1 + 2, next = 3` leaves `, next = 3`. The comma after `|x| x` ends the closure's body
  // too. Two literals in a row are not one expression, so `"a" "b"` stops at the second.
  const Accepted cases[] = {
      {"\"x\"", ""},
      {"concat!(\"a\", \"b\")", ""},
      {"-1", ""},
      {"a.b()", ""},
      {"1 + 2", ""},
      {"1 + 2, next = 3", ", next = 3"},
      {"\"a::B\", x", ", x"},
      {"\"a\" \"b\"", "\"b\""},
      {"a[1]", ""},
      {"|x| x", ""},
      {"|x| x, next", ", next"},
      {"if a { b } else { c }", ""},
      {"if a { b } else { c }, d", ", d"},
      {"true", ""},
      {"'c'", ""},
      {"1.5e3", ""},
      {"b\"bytes\"", ""},
      {"_", ""},
  };
  for (const Accepted& c : cases) expect_accepted("expr", c);
}

// In a condition a name followed by braces has to be read as the name and then the block. `if S {}
// else {}` shows it: with `S {}` taken as a struct value, no block would be left before `else`.
// `match S { }` asks for the same, and `for x in 0.. {}` needs the open range to end before the
// loop's body. Outside such a place `S { a: 1 }` is one struct value.
TEST(GrammarExpr, AcceptsTheExpressionGrammar) {
  // After a cast the next operator may look like type arguments: in `x as i32 <= y` and `x as u64
  // >> 3` the type has to end before it. `&raw const a` takes a raw address, but `&raw` alone is a
  // reference to something called `raw`. `break, x` and `return, x` stop at the comma, so a jump
  // may come without a value.
  const Accepted cases[] = {
      // Operators and precedence.
      {"a = b", ""},
      {"a += 1", ""},
      {"a <<= 2", ""},
      {"a >>= 2", ""},
      {"a >> b", ""},
      {"a >= b", ""},
      {"a == b && c != d || e", ""},
      {"a & b | c ^ d", ""},
      {"a & &b", ""},
      {"a && &b", ""},
      {"a < -b", ""},
      {"a<b", ""},
      {"a % b / c * d - e", ""},
      {"1 + 2 * 3 << 4", ""},
      {"a as u8", ""},
      {"a as u8 + 1", ""},
      {"-x as i64", ""},
      {"a as *const u8 as usize", ""},
      {"x as Vec<u8>", ""},
      {"x as u64 >> 3", ""},
      {"x as i32 <= y", ""},
      {"x as i32 >= y && z as u8 == 1", ""},
      {"if a as u8 <= b {}", ""},
      {"&a", ""},
      {"&mut a", ""},
      {"&&a", ""},
      {"&raw const a", ""},
      {"&raw mut a", ""},
      {"&raw", ""},
      {"*a", ""},
      {"**a", ""},
      {"!a", ""},
      {"-a", ""},
      {"- - a", ""},
      // Ranges.
      {"..", ""},
      {"a..b", ""},
      {"a..", ""},
      {"..b", ""},
      {"a..=b", ""},
      {"..=b", ""},
      {"a..b, c", ", c"},
      {"1..2", ""},
      // Postfix.
      {"a.await", ""},
      {"a.await?", ""},
      {"x.0", ""},
      {"x.0.1", ""},
      {"a.method::<T>(1, 2)", ""},
      {"a.b.c.d()", ""},
      {"f(a)(b)", ""},
      {"f(a, b,)", ""},
      {"f()?.g()?", ""},
      {"a[1][2]", ""},
      {"x?", ""},
      // Closures.
      {"|a, b| a + b", ""},
      {"|a, b,| a", ""},
      {"|| 1", ""},
      {"| | 1", ""},
      {"|x: u8| -> u8 { x }", ""},
      {"|(a, b): (u8, u8), &c| a", ""},
      {"move |x| {}", ""},
      {"async |x| x", ""},
      {"async move |x| x", ""},
      {"static || 1", ""},
      {"for<'a> |x: &'a u8| x", ""},
      {"x = |y| y", ""},
      // Blocks and block-like expressions.
      {"{}", ""},
      {"{ a; b }", ""},
      {"async {}", ""},
      {"async move {}", ""},
      {"unsafe {}", ""},
      {"const {}", ""},
      {"try {}", ""},
      {"'a: {}", ""},
      {"if let Some(x) = y { x } else { 0 }", ""},
      {"if let Some(x) | None = y {}", ""},
      {"if a && let Some(x) = b && c {}", ""},
      {"if x {} else if y {} else {}", ""},
      {"if S {} else {}", ""},
      {"1 + if a { 1 } else { 2 }", ""},
      {"match x { _ => 1 }", ""},
      {"match x { _ => 1 } + 1", ""},
      {"match S { }", ""},
      {"loop {}", ""},
      {"'a: loop { break 'a 1; }", ""},
      {"while x < 10 {}", ""},
      {"while let Some(x) = it.next() {}", ""},
      {"for x in 0..10 {}", ""},
      {"for x in 0.. {}", ""},
      {"for (a, b) in v.iter() {}", ""},
      {"'outer: for x in y {}", ""},
      {"'w: while a {}", ""},
      // Jumps.
      {"break", ""},
      {"break 'a", ""},
      {"break 'a value", ""},
      {"break value", ""},
      {"break, x", ", x"},
      {"continue", ""},
      {"continue 'a", ""},
      {"return", ""},
      {"return x + 1", ""},
      {"return, x", ", x"},
      {"yield x", ""},
      {"become f(x)", ""},
      // Paths, structs, arrays, tuples, macros.
      {"S { a: 1 }", ""},
      {"S { a: 1 }.a", ""},
      {"a::S::<T> { }", ""},
      {"<T as Tr>::f()", ""},
      {"<Vec<u8>>::new()", ""},
      {"<T>::C", ""},
      {"Self::new()", ""},
      {"self.x", ""},
      {"super::f()", ""},
      {"crate::X", ""},
      {"::std::f()", ""},
      {"a::<u8>", ""},
      {"f::<T>()", ""},
      {"Vec::<u8>::new()", ""},
      {"r#match", ""},
      {"[a; n]", ""},
      {"[1, 2, 3]", ""},
      {"[1, 2, 3,]", ""},
      {"[]", ""},
      {"()", ""},
      {"(a,)", ""},
      {"(a, b)", ""},
      {"(a)", ""},
      {"(S { a })", ""},
      {"m![1, 2]", ""},
      {"m!{ x }", ""},
      {"a::m!(x)", ""},
      {"vec![1].len()", ""},
      {"f(#[cfg(x)] a)", ""},
      // Where the expression ends.
      {"a b", "b"},
      {"a => b", "=> b"},
      {"a; b", "; b"},
      {"a...b", "...b"},
      {"x -> y", "-> y"},
  };
  for (const Accepted& c : cases) expect_accepted("expr", c);
}

TEST(GrammarExpr, RefusesWhatNoExpressionCanBe) {
  // The messages list what could have followed: curly braces or `if` after `else`, one of four
  // after a label. `|x| -> u8 x` is refused although `|x| x` is accepted, because a closure with a
  // written return type needs a block. `a[]` has no index and is refused at `]`, while `[]` alone
  // is an accepted empty array. `let x` ends the input but its message does not say so, and the
  // row has to repeat it as it is.
  const Refused cases[] = {
      {"", "unexpected end of input, expected an expression", ""},
      {", x", "expected an expression", ", x"},
      {"= \"x\"", "expected an expression", "= \"x\""},
      {"#[a] x", "expected an expression", "#[a] x"},
      {"fn", "expected an expression", "fn"},
      {"a[1 2]", "unexpected token, expected `]`", "2]"},
      {"a[]", "unexpected end of input, expected an expression", "]"},
      {"f(a b)", "unexpected token, expected `)`", "b)"},
      {"(1 2)", "unexpected token, expected `)`", "2)"},
      {"[1 2]", "unexpected token, expected `]`", "2]"},
      {"[1; ]", "unexpected end of input, expected an expression", "]"},
      {"[1; 2 3]", "unexpected token, expected `]`", "3]"},
      {"(,)", "expected an expression", ",)"},
      {"1 +", "unexpected end of input, expected an expression", ""},
      {"1 + , 2", "expected an expression", ", 2"},
      {"a.", "unexpected end of input, expected identifier or integer", ""},
      {"a.\"x\"", "expected identifier or integer", "\"x\""},
      {"if a", "unexpected end of input, expected curly braces", ""},
      {"if a {} else", "unexpected end of input, expected curly braces or `if`", ""},
      {"if a {} else b", "expected curly braces or `if`", "b"},
      {"match x", "unexpected end of input, expected curly braces", ""},
      {"'a loop {}", "expected `:`", "loop {}"},
      {"'a::b", "expected `:`", "::b"},  // `::` is no `:`
      {"'a: x", "expected one of: curly braces, `loop`, `while`, `for`", "x"},
      {"|x y| x", "expected `,` or `|`", "y| x"},
      {"|x| -> u8 x", "expected curly braces", "x"},
      {"let", "unexpected end of input, expected pattern", ""},
      {"let x", "expected `=`", ""},
      {"for x 0 {}", "expected `in`", "0 {}"},
      {"unsafe x", "expected curly braces", "x"},
      {"async x", "expected `|` or curly braces", "x"},
      {"a as", "unexpected end of input, expected type", ""},
      {"a as 1", "expected type", "1"},
  };
  for (const Refused& c : cases) expect_refused("expr", c);
}

TEST(GrammarExpr, DeepNestingIsRefusedNotFollowed) {
  // Brackets are not the only way to nest. In `a = a = b`, `|x| |x| x` and `return return` the
  // right side is itself an expression, so each repeat goes one level deeper. The repeated `f(`
  // gets as many `)` and ends in an innermost call without arguments.
  for (const std::string& source :
       {repeat("(", 3000) + "1" + repeat(")", 3000), repeat("[", 3000) + "1" + repeat("]", 3000),
        repeat("a = ", 3000) + "b", repeat("|x| ", 3000) + "x", repeat("f(", 3000) + repeat(")", 3000),
        repeat("return ", 3000)}) {
    Outcome o = run("expr", source);
    // The sources run to thousands of characters, so a failure shows the first 20.
    ASSERT_TRUE(o.error) << source.substr(0, 20);
    EXPECT_NE(o.error->message.find("levels deep"), std::string::npos) << o.error->message;
  }
  // Twenty pairs around operators, a method call and an index must stay inside the limit, so one
  // level of source may not use up too much of it.
  Outcome o = run("expr", repeat("(", 20) + "1 + 2 * a.b(c[d])" + repeat(")", 20));
  EXPECT_FALSE(o.error) << o.error->message;
  // A long flat chain is not nesting, nor are prefix operators, read in a loop.
  for (const std::string& source :
       {"1" + repeat(" + 1", 5000), repeat("-", 10000) + "1", repeat("&", 10000) + "x", repeat("!", 10000) + "x",
        repeat("&raw const ", 3000) + "x", repeat("&mut -", 3000) + "x"}) {
    // The 10000 `&` that are refused in front of a type or a pattern have to pass here. The limit
    // must therefore not be counted per prefix operator, nor per step of a `+` chain.
    o = run("expr", source);
    EXPECT_FALSE(o.error) << source.substr(0, 20) << ": " << o.error->message;
  }
}

TEST(GrammarExpr, BlockLikeGroupsAreCarriedWithoutEnteringThem) {
  // Braces and a macro's arguments are passed over as one tree each, so the `(1, 2)` inside `S {
  // a: (1, 2) }` costs no request either. Their contents are not checked by the rule.
  for (const char* source : {"m!(a b c)", "{ x }", "|x| { y }", "if a { b } else { c }", "match x { _ => 1 }",
                             "async move { a }", "S { a: (1, 2) }", "loop { }", "unsafe { x }"}) {
    TestHost host;
    Expansion e = host.expand(kProbe, "expr", source);
    Outcome o = read(host, e, source);
    EXPECT_FALSE(o.error) << source;
    // One request is for the rule's name and one for the item. A third would mean that the rule
    // had opened a group.
    EXPECT_EQ(host.request_count(Method::ts_into_trees), 2u) << source;
  }
  // Parentheses and brackets are entered: the expression goes on inside.
  TestHost host;
  Expansion e = host.expand(kProbe, "expr", "f(a)[b]");
  EXPECT_TRUE(e.compile_errors.empty());
  // The two requests of a plain call, plus one for `(a)` and one for `[b]`.
  EXPECT_EQ(host.request_count(Method::ts_into_trees), 4u);
}

// ---- Bounds -----------------------------------------------------------------

TEST(GrammarBounds, AcceptsBoundLists) {
  // A bound list may be empty and may end in `+`: an empty source gives the item `bounds <empty>`,
  // and `Clone +` is covered up to and including the `+`. The last rows stop at what follows a
  // bound list in other rules: `,` and `>` in generics, `=` before a default, `{}` after a where
  // clause.
  const Accepted cases[] = {
      {"Trait", ""},
      {"?Sized", ""},
      {"~const Trait", ""},
      {"const Trait", ""},
      {"[const] Trait", ""},
      {"!Send", ""},
      {"'a", ""},
      {"for<'a> Trait<'a>", ""},
      {"(Trait)", ""},
      {"(?Sized)", ""},
      {"use<'a, T>", ""},
      {"async Fn()", ""},
      {"async FnMut(u8) -> u8", ""},
      {"Clone + 'a + ?Sized + for<'b> Fn(&'b u8)", ""},
      {"Fn(u8) -> u8 + Send", ""},
      {"Clone +", ""},
      {"", ""},
      {"::a::Trait<T>", ""},
      {"Clone + Send, T", ", T"},
      {"Clone = u8", "= u8"},
      {"Iterator<Item = u8> {}", "{}"},
      {"Clone>", ">"},
  };
  for (const Accepted& c : cases) expect_accepted("bounds", c);
}

TEST(GrammarBounds, RefusesBrokenBounds) {
  // An empty list is accepted, but a bound that was begun must be finished: `?` and `~` need a
  // trait after them. The parentheses of a bound need one inside, so `()` is refused at its `)`.
  const Refused cases[] = {
      {"()", "unexpected end of input, expected a trait bound", ")"},
      {"~", "unexpected end of input, expected a trait bound", ""},
      {"?", "unexpected end of input, expected a trait bound", ""},
      {"Clone + ?", "unexpected end of input, expected a trait bound", ""},
      {"Vec<", "unexpected end of input, expected type", ""},
  };
  for (const Refused& c : cases) expect_refused("bounds", c);
}

// ---- Generic parameters and where clauses -----------------------------------

TEST(GrammarGenerics, FillsParametersWithKindsRangesAndCommas) {
  // `expect_accepted` compares one range under the rule's name. Generics give several items, so
  // these rows spell out the full list and compare it as a whole.
  struct Case {
    std::string source;
    std::vector<std::string> items;
    std::string rest;
  };
  // The label comes first and the source text after it, hence `const const N: usize = 3`.
  // Attributes belong to the range, as in `type #[attr] U`. In `<T: Into<Vec<u8>>>(x)` three `>`
  // stand in a row: two close the inner arguments, the third closes the list and is reported as
  // `gt`, and `(x)` is left.
  const Case cases[] = {
      {"<'a: 'b + 'c, T: Clone + 'a = Default, const N: usize = 3, #[attr] U>",
       {"lifetime 'a: 'b + 'c", "comma", "type T: Clone + 'a = Default", "comma", "const const N: usize = 3",
        "comma", "type #[attr] U", "lt", "gt"},
       ""},
      {"<>", {"lt", "gt"}, ""},
      {"<T,>", {"type T", "comma", "lt", "gt"}, ""},
      {"<T> (x)", {"type T", "lt", "gt"}, "(x)"},
      {"<T: Iterator<Item = u8>>", {"type T: Iterator<Item = u8>", "lt", "gt"}, ""},
      {"<T: Into<Vec<u8>>>(x)", {"type T: Into<Vec<u8>>", "lt", "gt"}, "(x)"},
      {"<const N: usize = { 1 + 2 }>", {"const const N: usize = { 1 + 2 }", "lt", "gt"}, ""},
      {"<const N: i32 = -1, const C: char = 'x'>",
       {"const const N: i32 = -1", "comma", "const const C: char = 'x'", "lt", "gt"},
       ""},
      {"<'a, 'b: 'a>", {"lifetime 'a", "comma", "lifetime 'b: 'a", "lt", "gt"}, ""},
      {"<T: ?Sized>", {"type T: ?Sized", "lt", "gt"}, ""},
      {"<T = Vec<u8>>", {"type T = Vec<u8>", "lt", "gt"}, ""},
      {"<F: Fn(u8) -> u8>", {"type F: Fn(u8) -> u8", "lt", "gt"}, ""},
      {"<F: for<'a> Fn(&'a u8) -> &'a u8 + Send>", {"type F: for<'a> Fn(&'a u8) -> &'a u8 + Send", "lt", "gt"}, ""},
      {"<T:, 'a:>", {"type T:", "comma", "lifetime 'a:", "lt", "gt"}, ""},
      {"<T: Clone +>", {"type T: Clone +", "lt", "gt"}, ""},
      {"<r#type>", {"type r#type", "lt", "gt"}, ""},
  };
  for (const Case& c : cases) {
    Outcome o = run("generics", c.source);
    // Unlike in the expect helpers, a fatal check here ends the whole test, so rows after the
    // first refused one do not run.
    ASSERT_FALSE(o.error) << c.source << ": " << o.error->message;
    EXPECT_EQ(o.items, c.items) << c.source;
    EXPECT_EQ(o.rest, c.rest) << c.source;
  }
  // Nothing to do when there are no angle brackets.
  Outcome o = run("generics", "(x: u8)");
  // Without `<` the rule succeeds and takes nothing: no `lt` or `gt` is reported and the whole
  // source is left. `expect_accepted` does not fit this case, as it demands at least one item.
  ASSERT_FALSE(o.error);
  EXPECT_TRUE(o.items.empty());
  EXPECT_EQ(o.rest, "(x: u8)");
}

TEST(GrammarGenerics, RefusesBrokenParameters) {
  // The list of what is expected depends on what was read. After a bare `<` the list may be
  // closed, so `>` is offered; after `#[a]` it is not, because the attribute needs a parameter to
  // belong to. In `<const N::X>` the `::` is one sign and does not count as the `:` before the
  // type.
  const Refused cases[] = {
      {"<T", "unexpected end of input, expected `,` or `>`", ""},
      {"<T U>", "expected `,` or `>`", "U>"},
      {"<1>", "expected one of: lifetime, `const`, identifier, `>`", "1>"},
      {"<fn>", "expected one of: lifetime, `const`, identifier, `>`", "fn>"},
      {"<const 1: u8>", "expected identifier", "1: u8>"},
      {"<const N>", "expected `:`", ">"},
      {"<const N::X>", "expected `:`", "::X>"},
      {"<const N: >", "expected type", ">"},
      {"<T: Clone = >", "expected type", ">"},
      {"<#[a]>", "expected one of: lifetime, `const`, identifier", ">"},
      {"<# T>", "expected square brackets", "T>"},
  };
  for (const Refused& c : cases) expect_refused("generics", c);
}

TEST(GrammarWhere, ReadsPredicatesUpToTheBody) {
  struct Case {
    std::string source;
    // The label and the source text together. The text begins with the keyword itself, so each of
    // these starts with `where where`.
    std::string clause;
    std::string rest;
  };
  // The range runs from `where` through the last predicate and takes a trailing comma with it.
  // Without a comma the clause is over: `where T: Clone U {}` stops at `U` and is not refused. A
  // clause without predicates, as in `where {}`, and empty bounds, as in `T:,`, are accepted.
  const Case cases[] = {
      {"where T: Clone, 'a: 'b, for<'x> F: Fn(&'x u8), Vec<T>: Debug, {}",
       "where where T: Clone, 'a: 'b, for<'x> F: Fn(&'x u8), Vec<T>: Debug,", "{}"},
      {"where {}", "where where", "{}"},
      {"where", "where where", ""},
      {"where T: Iterator<Item = u8> {}", "where where T: Iterator<Item = u8>", "{}"},
      {"where T::Assoc: Clone {}", "where where T::Assoc: Clone", "{}"},
      {"where <T as Tr>::X: Y, [T; N]: Sized, &'a T: Copy {}", "where where <T as Tr>::X: Y, [T; N]: Sized, &'a T: Copy",
       "{}"},
      {"where T: A + B;", "where where T: A + B", ";"},
      {"where T:, U: {}", "where where T:, U:", "{}"},
      {"where Self: Sized", "where where Self: Sized", ""},
      {"where 'a: 'b + 'c {}", "where where 'a: 'b + 'c", "{}"},
      {"where T: Clone U {}", "where where T: Clone", "U {}"},
      {"where T: Fn() -> u8 + Send {}", "where where T: Fn() -> u8 + Send", "{}"},
      {"where T: 'static + ?Sized, {}", "where where T: 'static + ?Sized,", "{}"},
  };
  for (const Case& c : cases) {
    Outcome o = run("where", c.source);
    ASSERT_FALSE(o.error) << c.source << ": " << o.error->message;
    // This rule must not fill in parameters or brackets, so the clause has to be the one item. The
    // check also guards `items[0]`.
    ASSERT_EQ(o.items.size(), 1u) << c.source;
    EXPECT_EQ(o.items[0], c.clause) << c.source;
    EXPECT_EQ(o.rest, c.rest) << c.source;
  }
  // The left side is read as a type, so `(u8)::x` ends after the parentheses and then lacks its
  // `:`. As in the generics, `::` does not stand in for it. `for<'a>` opens a predicate and must
  // be followed by a type, although the comma before it could have ended the clause.
  const Refused refused[] = {
      {"where T {}", "expected `:`", "{}"},
      {"where 'a {}", "expected `:`", "{}"},
      {"where 'a::b {}", "expected `:`", "::b {}"},
      {"where (u8)::x {}", "expected `:`", "::x {}"},
      {"where T: Clone, for<'a> {}", "expected type", "{}"},
  };
  for (const Refused& c : refused) expect_refused("where", c);
}

// ---- Generic arguments ------------------------------------------------------

TEST(GrammarAngleArgs, SplitsArguments) {
  struct Case {
    std::string source;
    std::vector<std::string> items;
    std::string rest;
  };
  // A leading `::` is reported first as `colon2`, the brackets last. `'b` alone is a `lifetime`,
  // whereas `'a + Trait` is a type made of bounds and comes out as `arg`. `<Vec<u8>>>` leaves its
  // last `>` unread, so the rule stops at its own closing bracket even when more follow directly.
  const Case cases[] = {
      {"<'a, T, 3, Item = u8, Assoc: Clone>",
       {"lifetime 'a", "comma", "arg T", "comma", "arg 3", "comma", "arg Item = u8", "comma", "arg Assoc: Clone",
        "lt", "gt"},
       ""},
      {"::<u8>", {"colon2", "arg u8", "lt", "gt"}, ""},
      {"<>", {"lt", "gt"}, ""},
      {"<T,>::x", {"arg T", "comma", "lt", "gt"}, "::x"},
      {"<Vec<u8>>>", {"arg Vec<u8>", "lt", "gt"}, ">"},
      {"<'a + Trait, 'b>", {"arg 'a + Trait", "comma", "lifetime 'b", "lt", "gt"}, ""},
      {"<{ N + 1 }, -2, 'c'>", {"arg { N + 1 }", "comma", "arg -2", "comma", "arg 'c'", "lt", "gt"}, ""},
      {"<<T as Tr>::X>", {"arg <T as Tr>::X", "lt", "gt"}, ""},
  };
  for (const Case& c : cases) {
    Outcome o = run("angle", c.source);
    ASSERT_FALSE(o.error) << c.source << ": " << o.error->message;
    EXPECT_EQ(o.items, c.items) << c.source;
    EXPECT_EQ(o.rest, c.rest) << c.source;
  }
  // The brackets are required here: `x` is refused, while the generics rule accepts a source that
  // has none.
  const Refused refused[] = {
      {"<T", "unexpected end of input, expected `,` or `>`", ""},
      {"x", "expected `<`", "x"},
      {"<T U>", "expected `,` or `>`", "U>"},
  };
  for (const Refused& c : refused) expect_refused("angle", c);
}

// ---- Parameters -------------------------------------------------------------

TEST(GrammarParams, ReadsSelfFormsPatternsAndVariadics) {
  // There is no `rest` to compare, as each source is a single parenthesized group with nothing
  // behind it.
  struct Case {
    std::string source;
    std::vector<std::string> items;
  };
  // Parameters and their commas come first, then the variadic. A comma after the variadic is not
  // reported: `(x: u8, #[attr] args: ...,)` ends with `variadic #[attr] args: ...`. `self::X: u8`
  // must not be taken for a receiver, because it is a path that merely begins with `self`. `()`
  // expects no items at all, which also rules out `failed_without_refusal`.
  const Case cases[] = {
      {"()", {}},
      {"(self, x: u8)", {"param self", "comma", "param x: u8"}},
      {"(mut self)", {"param mut self"}},
      {"(&self)", {"param &self"}},
      {"(&mut self,)", {"param &mut self", "comma"}},
      {"(&'a self)", {"param &'a self"}},
      {"(&'a mut self)", {"param &'a mut self"}},
      {"(self: Box<Self>)", {"param self: Box<Self>"}},
      {"(mut self: Pin<&mut Self>)", {"param mut self: Pin<&mut Self>"}},
      {"(#[attr] &self)", {"param #[attr] &self"}},
      {"(#[attr] x: u8, #[a] #[b] (a, b): (u8, u8))",
       {"param #[attr] x: u8", "comma", "param #[a] #[b] (a, b): (u8, u8)"}},
      {"(x: u8, ...)", {"param x: u8", "comma", "variadic ..."}},
      {"(x: u8, args: ...)", {"param x: u8", "comma", "variadic args: ..."}},
      {"(x: u8, #[attr] args: ...,)", {"param x: u8", "comma", "variadic #[attr] args: ..."}},
      {"(...)", {"variadic ..."}},
      {"(S { a, b }: S, [x, y]: [u8; 2], _: u16, ref r: u8, mut m: u8)",
       {"param S { a, b }: S", "comma", "param [x, y]: [u8; 2]", "comma", "param _: u16", "comma",
        "param ref r: u8", "comma", "param mut m: u8"}},
      {"(f: impl Fn() -> u8 + Send, g: &dyn Fn(&str) -> String)",
       {"param f: impl Fn() -> u8 + Send", "comma", "param g: &dyn Fn(&str) -> String"}},
      {"(self::X: u8)", {"param self::X: u8"}},
      {"(&(a, b): &(u8, u8), &mut c: &mut u8)", {"param &(a, b): &(u8, u8)", "comma", "param &mut c: &mut u8"}},
      {"(1..=5: u8)", {"param 1..=5: u8"}},
      {"(x: Vec<Vec<u8>>, y: <T as Tr>::X)", {"param x: Vec<Vec<u8>>", "comma", "param y: <T as Tr>::X"}},
  };
  for (const Case& c : cases) {
    Outcome o = run("params", c.source);
    ASSERT_FALSE(o.error) << c.source << ": " << o.error->message;
    EXPECT_EQ(o.items, c.items) << c.source;
  }
  // `&self` is complete without a type, so `(&self: Self)` is refused at the `:` with a demand for
  // `,`, while `self: Box<Self>` is accepted above. `...` has to come last: in `(..., x: u8)` the
  // rule wants `)` once the comma is read. A plain `(x)` is refused because its type is missing,
  // and the place is the closing parenthesis.
  const Refused refused[] = {
      {"(x u8)", "expected `:`", "u8)"},
      {"(x)", "expected `:`", ")"},
      {"(u(a)::d)", "expected `:`", "::d)"},
      {"(x: u8 y: u16)", "expected `,`", "y: u16)"},
      {"(x: u8 = 1)", "expected `,`", "= 1)"},
      {"(..., x: u8)", "expected `)`", "x: u8)"},
      {"(... x)", "expected `,`", "x)"},
      {"(x:)", "unexpected end of input, expected type", ")"},
      {"(&self: Self)", "expected `,`", ": Self)"},
      {"(x: u8,,)", "expected pattern", ",)"},
      {"(#[a] #b x: u8)", "expected square brackets", "b x: u8)"},
      {"(x: (u8 u16))", "unexpected token, expected `)`", "u16))"},
  };
  for (const Refused& c : refused) expect_refused("params", c);
}

// ---- Invisible groups -------------------------------------------------------

// An item made of source pieces, some wrapped in invisible groups (as
// `macro_rules!` fragments arrive). `{` and `}` in a piece list mark the
// invisible group's bounds.
std::uint32_t build(TestHost& host, const std::vector<std::string>& pieces) {
  // Streams are numbers handed out by the host. The pieces are joined by replacing `acc` with the
  // stream that `concat` returns, which keeps them in list order.
  std::uint32_t acc = host.empty_stream();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::uint32_t part = 0;
    if (pieces[i] == "{") {
      // There has to be exactly one piece between the markers. For `&`, `{`, `Vec<u8>`, `}` the
      // group is made at index 1 from the piece at index 2; `i` then becomes 3, and the loop moves
      // it to 4. A `{` as the last piece would read past the end of the list.
      part = host.group_none(host.stream_from_source(pieces[i + 1]));
      i += 2;  // the content and the closing marker
    } else {
      part = host.stream_from_source(pieces[i]);
    }
    acc = host.concat(acc, part);
  }
  return acc;
}

TEST(GrammarInvisibleGroups, AreOneNodeEach) {
  struct Case {
    std::string rule;
    std::vector<std::string> pieces;
    std::size_t rest_trees;  // top-level trees left after the rule
  };
  // An invisible group has to count as one tree that the rule can go on from: a grouped `T`
  // followed by `::Assoc` is one type, and a grouped `1 + 2` followed by ` * 3` is one expression.
  // A group may also be the whole node, as the grouped `u8` before `, x`, where the comma and the
  // `x` are the two trees left.
  const Case cases[] = {
      {"type", {"&", "{", "Vec<u8>", "}"}, 0},
      {"type", {"Vec<", "{", "u8", "}", ">"}, 0},
      {"type", {"{", "T", "}", "::Assoc"}, 0},
      {"type", {"Box<", "{", "dyn A", "}", " + Send>"}, 0},
      {"type", {"{", "u8", "}", ", x"}, 2},
      {"pattern", {"{", "Some(x)", "}"}, 0},
      {"pattern", {"{", "1", "}", "..=", "{", "5", "}"}, 0},
      {"pattern", {"{", "a::B", "}", "(x)"}, 0},
      {"pattern", {"{", "x", "}", ": u8"}, 2},
      {"expr", {"{", "1 + 2", "}", " * 3"}, 0},
      {"expr", {"{", "a", "}", ".b()"}, 0},
      {"expr", {"{", "f", "}", "(1)"}, 0},
      {"expr", {"{", "a", "}", " as ", "{", "u8", "}"}, 0},
      {"bounds", {"{", "Clone", "}", " + Send"}, 0},
      {"angle", {"<", "{", "T", "}", ", ", "{", "3", "}", ">"}, 0},
  };
  for (const Case& c : cases) {
    TestHost host;
    // `expand` takes source text, in which an invisible group cannot be written. The two streams
    // are therefore made by hand and passed to `call`.
    std::uint32_t args = host.stream_from_source(c.rule, TestHost::kArgumentsFile);
    std::uint32_t item = build(host, c.pieces);
    testhost::Reply r = host.call(kProbe, args, item);
    // Guards the dereferences of `r.stream` below.
    ASSERT_TRUE(r.ok && r.stream) << c.rule;
    std::vector<testhost::CompileError> errors = host.compile_errors(*r.stream);
    EXPECT_TRUE(errors.empty()) << c.rule << " " << c.pieces[0] << c.pieces[1] << ": "
                                << (errors.empty() ? "" : errors[0].message);
    std::vector<FlatToken> t = host.flatten(*r.stream);
    ASSERT_FALSE(t.empty());
    // The probe's last identifier tells whether trees are left: `eof` for none, `next` for one or
    // more. `read` is not used, because the item comes from several pieces and there is no single
    // source to cut text from.
    EXPECT_EQ(t.back().text, c.rest_trees == 0 ? "eof" : "next") << c.rule;
    EXPECT_TRUE(host.errors().empty());
  }
  // Parameters whose pattern and type are fragments.
  TestHost host;
  std::uint32_t args = host.stream_from_source("params", TestHost::kArgumentsFile);
  // Put together this reads `(a, b): (u8, u8), y: u8`, with the first pattern and both types in
  // invisible groups. `y` stays a plain token.
  std::uint32_t content = build(host, {"{", "(a, b)", "}", ": ", "{", "(u8, u8)", "}", ", y: ", "{", "u8", "}"});
  // The outer parentheses are added as a group around the finished content. They cannot be pieces,
  // since each piece is turned into a stream by itself and a lone `(` is not a complete token
  // tree.
  std::uint32_t item = host.group(host::Delimiter::Parenthesis, content);
  testhost::Reply r = host.call(kProbe, args, item);
  ASSERT_TRUE(r.ok && r.stream);
  EXPECT_TRUE(host.compile_errors(*r.stream).empty());
  std::size_t params = 0;
  // Adds one for each `param` label; the other tokens add zero.
  for (const FlatToken& t : host.flatten(*r.stream)) params += t.text == "param";
  // The commas inside `(a, b)` and `(u8, u8)` must not split a parameter, so just two are counted.
  EXPECT_EQ(params, 2u);
}

}  // namespace
}  // namespace vornic::syntax
