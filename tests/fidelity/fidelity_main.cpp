// Round trip of real-world function items through the parser and printer.
//
//   fidelity [--jobs N] [--report FILE] [--show N] [--quiet] [--list] [--mutate KIND] PATH...
//
// Walks every `.rs` file under the given directories (or the files given),
// lexes it, and finds every function item with a body at any depth: in
// modules, impls, traits, function bodies, blocks and macro invocations, but
// not inside `macro_rules!` bodies. For each one it builds a host stream of
// exactly the item's tokens (lexed from the item's text, at the item's own
// file, line and column), calls a macro that parses it with
// `parse_all` and `parse_function_item` and prints it back with the item printers, and
// compares the output with the input token for token: kind, text, spacing,
// delimiter, literal parts and the span of every token. The one change the
// printers make on purpose is expected: the body's leading inner attributes
// `#![..]` come out as `#[..]` right after the outer attributes, and the body
// without them. Groups get the spans the printer gives them: a group the
// macro held in its token buffer comes back with its whole span as opening,
// closing and whole span; one inside a group it never took apart keeps its
// spans, and so does one inside a body without inner attributes, which
// comes back as the compiler's own stream. It also checks that a call leaks no stream, commits no protocol
// error, leaves no buffer alive, and makes a number of requests bounded by
// the item's group count.
//
// Out of scope, counted by kind and not checked: items whose leading words
// are not the parser's qualifiers (`const`, `async`, `unsafe`, `extern "abi"`,
// in that order), items holding `$` (macro fragments) or `#` interpolation
// (quotation templates), and declarations without a body. An item inside a
// macro invocation that the parser refuses is listed but not failed: a
// macro's input need not be Rust (`fn name(x in 0..9) {..}`); one that it
// parses must print back like any other.
//
// Prints each failure (file:line, the item's first line, the diagnostic or
// the first differing token), a summary, and last `N passed, M failed`.
// Exits 0 when no item failed and at least one was checked.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/call/panic.hpp"
#include "host/call/symbol.hpp"
#include "host/run_client.hpp"
#include "host/tokens/token_stream.hpp"
#include "host/tokens/token_tree.hpp"
#include "syntax/diagnostic.hpp"
#include "syntax/lex/lexer.hpp"
#include "syntax/parse/items/function_item.hpp"
#include "syntax/parse/parse_all.hpp"
#include "syntax/parse/token_buffer.hpp"
#include "syntax/print/item.hpp"
#include "syntax/print/printer.hpp"
#include "syntax/print/token_builder.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/plugin_values.hpp"

namespace fs = std::filesystem;
using vornic::host::Delimiter;
using vornic::host::LitKind;
using vornic::syntax::LexedTree;
namespace th = vornic::testhost;

namespace {

// ---- The macro under test ----------------------------------------------------

// What the macro saw, for the driver on the same thread.
struct Capture {
  bool called = false;
  bool parsed = false;
  std::string message;  // the refusal
  std::uint32_t error_start = 0, error_end = 0;
  // Whole-span handles of every group the macro's token buffer held: the
  // top-level groups and the groups inside each group it entered.
  std::unordered_set<std::uint32_t> buffer_groups;
};
thread_local Capture t_capture;

// Faults the macro can be told to make (`--mutate`), to show that the
// comparison sees each kind of difference.
enum class Mutation : std::uint8_t {
  None,
  NameSpan,   // the name at the call site
  NameText,   // the name with another text
  Spacing,    // the first top-level punctuation's spacing flipped
  BodySpans,  // the body group's opening span its whole span, not its own
  KeepBang,   // the inner attributes' `!` kept
  DropToken,  // the last tree before the body left out
  Leak,       // a stream made and never released
  Requests,   // a thousand needless requests
  Panic,      // a panic
  NoOutput,   // nothing returned
};
Mutation g_mutation = Mutation::None;  // set before any thread starts
bool g_list = false;                   // --list

const std::vector<std::pair<std::string_view, Mutation>>& mutation_names() {
  static const std::vector<std::pair<std::string_view, Mutation>> kNames = {
      {"name-span", Mutation::NameSpan}, {"name-text", Mutation::NameText},
      {"spacing", Mutation::Spacing},    {"body-spans", Mutation::BodySpans},
      {"keep-bang", Mutation::KeepBang}, {"drop-token", Mutation::DropToken},
      {"leak", Mutation::Leak},          {"requests", Mutation::Requests},
      {"panic", Mutation::Panic},        {"no-output", Mutation::NoOutput},
  };
  return kNames;
}

void mutate(vornic::List<vornic::host::TokenTree>& out, const vornic::syntax::TokenBuffer& buffer,
            const vornic::syntax::FunctionItem& fn) {
  namespace h = vornic::host;
  h::Span name_span = buffer[fn.signature.name].span();
  switch (g_mutation) {
    case Mutation::None: return;
    case Mutation::NameSpan:
    case Mutation::NameText:
      for (h::TokenTree& t : out)
        if (h::Ident* id = t.ident(); id && id->span == name_span) {
          if (g_mutation == Mutation::NameSpan)
            id->span = h::Span::call_site();
          else
            id->sym = h::Symbol::intern(vornic::std_string(id->sym.text()) + "_");
          break;
        }
      return;
    case Mutation::Spacing:
      for (h::TokenTree& t : out)
        if (h::Punct* p = t.punct()) {
          p->joint = !p->joint;
          break;
        }
      return;
    case Mutation::BodySpans: out.back().group()->open = buffer[fn.body.brace].group()->entire; return;
    case Mutation::KeepBang:
      for (std::size_t i = 0; i < out.size(); ++i)
        if (const h::Punct* p = out[i].punct(); p && p->ch == '#') {
          bool inner = false;
          for (const vornic::syntax::Attribute& a : fn.attributes)
            if (a.inner && buffer[a.pound].span() == p->span) inner = true;
          if (inner) out.insert(out.begin() + static_cast<std::ptrdiff_t>(++i), h::Punct{'!', false, p->span});
        }
      return;
    case Mutation::DropToken: out.erase(out.end() - 2); return;
    case Mutation::Leak: {
      vornic::List<h::TokenTree> one;
      one.push_back(h::Punct{';', false, h::Span::call_site()});
      (void)h::TokenStream::from_trees(std::move(one)).release();
      return;
    }
    case Mutation::Requests: {
      vornic::List<h::TokenTree> one;
      one.push_back(h::Punct{';', false, h::Span::call_site()});
      h::TokenStream s = h::TokenStream::from_trees(std::move(one));
      for (int i = 0; i < 500; ++i) h::TokenStream copy = s.clone();
      return;
    }
    case Mutation::Panic: vornic::host::panic("mutation: panic");
    case Mutation::NoOutput: out.clear(); return;
  }
}

void note_buffer_groups(const vornic::syntax::TokenBuffer& buffer, vornic::syntax::TreeIndex begin,
                        vornic::syntax::TreeIndex end, std::unordered_set<std::uint32_t>& out) {
  for (vornic::syntax::TreeIndex i = begin; i < end; ++i) {
    const vornic::syntax::Entry& e = buffer[i];
    const vornic::host::Group* g = e.group();
    if (g == nullptr) continue;
    out.insert(g->entire.handle);
    if (e.entered) note_buffer_groups(buffer, e.child_begin, e.child_end, out);
  }
}

vornic::host::TokenStream round_trip(vornic::host::TokenStream arguments, vornic::host::TokenStream item) {
  namespace sx = vornic::syntax;
  Capture& cap = t_capture;
  cap.called = true;
  { vornic::host::TokenStream drop = std::move(arguments); }

  auto parsed = sx::parse_all(std::move(item), vornic::host::Span::call_site(), sx::parse_function_item);
  if (const sx::Diagnostic* refused = parsed.refusal()) {
    const sx::DiagnosticMessage& m = refused->messages().front();
    cap.message = vornic::std_string(m.message);
    cap.error_start = m.start_span.handle;
    cap.error_end = m.end_span.handle;
    return {};
  }
  sx::TokenBuffer& buffer = parsed.value().trees;
  const sx::FunctionItem& fn = parsed.value().node;
  cap.parsed = true;
  note_buffer_groups(buffer, buffer.root().begin, buffer.root().end, cap.buffer_groups);

  sx::TokenBuilder out;
  sx::BuilderSink sink(out);
  for (const sx::Attribute& attr : fn.attributes) sx::print_attribute(buffer, attr, sink);
  sx::print_visibility(buffer, fn.visibility, sink);
  sx::print_signature(buffer, fn.signature, sink);
  sx::print_block(buffer, fn.body, sink);
  if (g_mutation == Mutation::None) return std::move(out).finish();
  vornic::List<vornic::host::TokenTree> trees = std::move(out).take();
  mutate(trees, buffer, fn);
  if (trees.empty()) return {};
  return vornic::host::TokenStream::from_trees(std::move(trees));
}

vornic::host::Buffer round_trip_entry(vornic::host::BridgeConfig config) {
  return vornic::host::run_client(config, &round_trip);
}

// ---- Finding function items in lexed source ----------------------------------

bool is_ident(const LexedTree& t, std::string_view word) {
  return t.kind == LexedTree::Kind::Ident && !t.raw && t.text == word;
}
bool is_punct(const LexedTree& t, char c) { return t.kind == LexedTree::Kind::Punct && t.ch == c; }
bool is_group(const LexedTree& t, Delimiter d) { return t.kind == LexedTree::Kind::Group && t.delimiter == d; }

bool is_qualifier_word(const LexedTree& t) {
  if (t.kind != LexedTree::Kind::Ident || t.raw) return false;
  static const std::set<std::string, std::less<>> kWords = {"const",   "async", "unsafe", "extern",
                                                            "default", "safe",  "gen"};
  return kWords.count(vornic::std_string(t.text)) != 0;
}

struct Candidate {
  std::size_t start = 0;                // index of the item's first tree in its level
  std::size_t body = 0;                 // index of its body's brace group
  std::vector<std::string> qualifiers;  // words before `fn`, a literal as "\"abi\""
  bool in_macro_call = false;
};

struct Skips {
  std::map<std::string, std::size_t> by_kind;
  void add(const std::string& kind) { ++by_kind[kind]; }
};

// `<` and `>` as angle brackets: in signatures they are nothing else, except
// for the `>` of `->` (and of `=>`, which a signature does not hold).
bool closes_angle(const vornic::List<LexedTree>& level, std::size_t i) {
  if (!is_punct(level[i], '>')) return false;
  if (i > 0 && level[i - 1].kind == LexedTree::Kind::Punct && level[i - 1].joint &&
      (level[i - 1].ch == '-' || level[i - 1].ch == '='))
    return false;
  return true;
}

bool contains_punct(const vornic::List<LexedTree>& trees, std::size_t begin, std::size_t end, char c) {
  for (std::size_t i = begin; i < end; ++i) {
    const LexedTree& t = trees[i];
    if (is_punct(t, c)) return true;
    if (t.kind == LexedTree::Kind::Group && contains_punct(t.children, 0, t.children.size(), c)) return true;
  }
  return false;
}

// A `#` that starts no attribute (`#name`, `#(...)*`): a quotation template.
bool contains_interpolation(const vornic::List<LexedTree>& trees, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    const LexedTree& t = trees[i];
    if (is_punct(t, '#')) {
      bool outer = i + 1 < trees.size() && is_group(trees[i + 1], Delimiter::Bracket);
      bool inner = i + 2 < trees.size() && is_punct(trees[i + 1], '!') && is_group(trees[i + 2], Delimiter::Bracket);
      if (!outer && !inner) return true;
    }
    if (t.kind == LexedTree::Kind::Group && contains_interpolation(t.children, 0, t.children.size())) return true;
  }
  return false;
}

// The function item whose `fn` is level[at], if it is one with a body and in
// scope; otherwise counts why not.
std::optional<Candidate> candidate_at(const vornic::List<LexedTree>& level, std::size_t at, bool in_macro_call,
                                      Skips& skips) {
  if (at + 1 >= level.size() || level[at + 1].kind != LexedTree::Kind::Ident) return std::nullopt;  // `fn(..)` type
  // Generics, then the parameters: anything else after the name is a macro's
  // own syntax, not a function.
  std::size_t i = at + 2;
  if (i < level.size() && is_punct(level[i], '<')) {
    int depth = 0;
    for (; i < level.size(); ++i) {
      if (is_punct(level[i], '<')) ++depth;
      if (closes_angle(level, i) && --depth == 0) break;
    }
    if (i == level.size()) {
      skips.add("not a function (no parameter list after the name)");
      return std::nullopt;
    }
    ++i;
  }
  if (i >= level.size() || !is_group(level[i], Delimiter::Parenthesis)) {
    skips.add("not a function (no parameter list after the name)");
    return std::nullopt;
  }
  // The body: the first brace group at angle depth 0; `;` first: none.
  int depth = 0;
  std::optional<std::size_t> body;
  for (++i; i < level.size(); ++i) {
    const LexedTree& t = level[i];
    if (is_punct(t, '<')) ++depth;
    if (closes_angle(level, i)) --depth;
    if (depth <= 0 && is_punct(t, ';')) break;
    if (depth <= 0 && is_group(t, Delimiter::Brace)) {
      body = i;
      break;
    }
  }
  if (!body) {
    skips.add(i < level.size() ? "declaration without a body" : "not a function (no body or `;`)");
    return std::nullopt;
  }

  Candidate c;
  c.body = *body;
  c.in_macro_call = in_macro_call;
  std::size_t k = at;  // the item's first tree so far
  while (k > 0) {
    const LexedTree& t = level[k - 1];
    if (is_qualifier_word(t)) {
      c.qualifiers.insert(c.qualifiers.begin(), vornic::std_string(t.text));
      --k;
    } else if (t.kind == LexedTree::Kind::Literal && k >= 2 && is_ident(level[k - 2], "extern")) {
      c.qualifiers.insert(c.qualifiers.begin(), "\"abi\"");
      --k;
    } else {
      break;
    }
  }
  if (k >= 2 && is_group(level[k - 1], Delimiter::Parenthesis) && is_ident(level[k - 2], "pub"))
    k -= 2;
  else if (k >= 1 && is_ident(level[k - 1], "pub"))
    k -= 1;
  while (k >= 2 && is_group(level[k - 1], Delimiter::Bracket) && is_punct(level[k - 2], '#')) k -= 2;
  c.start = k;

  // The parser's qualifiers: `const`, `async`, `unsafe`, `extern` with an
  // optional ABI string, each at most once and in that order.
  static const std::vector<std::string> kOrder = {"const", "async", "unsafe", "extern", "\"abi\""};
  std::size_t next = 0;
  bool in_order = true;
  for (const std::string& q : c.qualifiers) {
    while (next < kOrder.size() && kOrder[next] != q) ++next;
    if (next == kOrder.size()) {
      in_order = false;
      break;
    }
    ++next;
  }
  if (!in_order) {
    std::string words;
    for (const std::string& q : c.qualifiers) words += (words.empty() ? "" : " ") + q;
    bool known = std::all_of(c.qualifiers.begin(), c.qualifiers.end(), [](const std::string& q) {
      return std::find(kOrder.begin(), kOrder.end(), q) != kOrder.end();
    });
    if (!known) {
      for (const std::string& q : c.qualifiers)
        if (std::find(kOrder.begin(), kOrder.end(), q) == kOrder.end()) {
          skips.add("leading word `" + q + "`");
          break;
        }
    } else {
      skips.add("qualifiers out of order `" + words + " fn`");
    }
    return std::nullopt;
  }
  if (k > 0 && level[k - 1].kind == LexedTree::Kind::Ident) {
    // `#vis fn` in a quotation template, `$vis fn` in a macro body.
    if (k > 1 && is_punct(level[k - 2], '#'))
      skips.add("holds `#` interpolation (quotation template)");
    else if (k > 1 && is_punct(level[k - 2], '$'))
      skips.add("holds `$` (macro fragments)");
    else
      skips.add("preceded by the word `" + vornic::std_string(level[k - 1].text) + "`");
    return std::nullopt;
  }
  if (contains_punct(level, c.start, c.body + 1, '$')) {
    skips.add("holds `$` (macro fragments)");
    return std::nullopt;
  }
  if (contains_interpolation(level, c.start, c.body + 1)) {
    skips.add("holds `#` interpolation (quotation template)");
    return std::nullopt;
  }
  return c;
}

struct Found {
  std::size_t begin = 0, end = 0;  // byte range in the file
  std::size_t trees = 0;           // its top-level trees
  bool in_macro_call = false;
};

void find_items(const vornic::List<LexedTree>& level, bool in_macro_call, std::vector<Found>& out, Skips& skips) {
  for (std::size_t i = 0; i < level.size(); ++i) {
    const LexedTree& t = level[i];
    // `macro_rules! name { ... }`: its bodies are patterns and templates.
    if (is_ident(t, "macro_rules") && i + 3 < level.size() && is_punct(level[i + 1], '!') &&
        level[i + 2].kind == LexedTree::Kind::Ident && level[i + 3].kind == LexedTree::Kind::Group) {
      skips.add("macro_rules! definitions (not searched)");
      i += 3;
      continue;
    }
    if (is_ident(t, "fn")) {
      if (std::optional<Candidate> c = candidate_at(level, i, in_macro_call, skips))
        out.push_back(Found{level[c->start].begin, level[c->body].end, c->body - c->start + 1, c->in_macro_call});
    }
    if (t.kind == LexedTree::Kind::Group) {
      bool macro_call =
          in_macro_call || (i >= 2 && is_punct(level[i - 1], '!') && level[i - 2].kind == LexedTree::Kind::Ident &&
                            !(i >= 3 && is_punct(level[i - 3], '#')));
      find_items(t.children, macro_call, out, skips);
    }
  }
}

// ---- Expected and actual token sequences -------------------------------------

struct Flat {
  enum class Kind : std::uint8_t { Open, Close, Punct, Ident, Literal } kind{};
  Delimiter delimiter{};
  char ch = 0;
  bool joint = false;
  bool raw = false;
  LitKind lit_kind{};
  std::uint8_t hashes = 0;
  std::string text;  // ident text; literal symbol
  std::optional<std::string> suffix;
  // Punct/Ident/Literal: span; Open/Close: the group's open, close, entire.
  std::uint32_t span = 0, open = 0, close = 0, entire = 0;
  int depth = 0;
};

// A group as expected in the output: from `source`, with its spans as given.
void flatten_into(const th::Trees& trees, int depth, std::vector<Flat>& out,
                  const std::unordered_set<std::uint32_t>* buffer_groups, bool whole_at_this_level);

void flatten_tree(const th::Tree& t, int depth, std::vector<Flat>& out,
                  const std::unordered_set<std::uint32_t>* buffer_groups, bool whole) {
  if (const auto* g = std::get_if<th::Group>(&t)) {
    Flat o;
    o.kind = Flat::Kind::Open;
    o.delimiter = g->delimiter;
    o.depth = depth;
    bool rebuilt = whole || (buffer_groups != nullptr && buffer_groups->count(g->entire) != 0);
    o.open = rebuilt ? g->entire : g->open;
    o.close = rebuilt ? g->entire : g->close;
    o.entire = g->entire;
    out.push_back(o);
    // Inside a group the macro held, the groups it held are known from its
    // buffer; inside one it never held, everything keeps its spans.
    if (g->stream) flatten_into(*g->stream, depth + 1, out, rebuilt ? buffer_groups : nullptr, false);
    Flat c = o;
    c.kind = Flat::Kind::Close;
    out.push_back(c);
    return;
  }
  Flat f;
  f.depth = depth;
  if (const auto* p = std::get_if<th::Punct>(&t)) {
    f.kind = Flat::Kind::Punct;
    f.ch = p->ch;
    f.joint = p->joint;
    f.span = p->span;
  } else if (const auto* i = std::get_if<th::Ident>(&t)) {
    f.kind = Flat::Kind::Ident;
    f.text = i->text;
    f.raw = i->raw;
    f.span = i->span;
  } else {
    const auto& l = std::get<th::Literal>(t);
    f.kind = Flat::Kind::Literal;
    f.lit_kind = l.kind;
    f.hashes = l.hashes;
    f.text = l.symbol;
    f.suffix = l.suffix;
    f.span = l.span;
  }
  out.push_back(f);
}

void flatten_into(const th::Trees& trees, int depth, std::vector<Flat>& out,
                  const std::unordered_set<std::uint32_t>* buffer_groups, bool whole_at_this_level) {
  for (const th::Tree& t : trees) flatten_tree(t, depth, out, buffer_groups, whole_at_this_level);
}

// The output as it comes back: every span as it is.
void flatten_actual(const th::Trees& trees, int depth, std::vector<Flat>& out) {
  for (const th::Tree& t : trees) {
    if (const auto* g = std::get_if<th::Group>(&t)) {
      Flat o;
      o.kind = Flat::Kind::Open;
      o.delimiter = g->delimiter;
      o.depth = depth;
      o.open = g->open;
      o.close = g->close;
      o.entire = g->entire;
      out.push_back(o);
      if (g->stream) flatten_actual(*g->stream, depth + 1, out);
      Flat c = o;
      c.kind = Flat::Kind::Close;
      out.push_back(c);
    } else {
      flatten_tree(t, depth, out, nullptr, false);
    }
  }
}

bool is_pound(const th::Tree& t) {
  const auto* p = std::get_if<th::Punct>(&t);
  return p != nullptr && p->ch == '#';
}
bool is_bang(const th::Tree& t) {
  const auto* p = std::get_if<th::Punct>(&t);
  return p != nullptr && p->ch == '!';
}
bool is_bracket(const th::Tree& t) {
  const auto* g = std::get_if<th::Group>(&t);
  return g != nullptr && g->delimiter == Delimiter::Bracket;
}

// The item as the printers give it back: the outer attributes, the body's
// leading inner attributes as outer ones (`#` and the brackets, no `!`), the
// rest up to the body, and the body without those attributes. The item's
// top-level groups and the body's were all in the macro's buffer; the body's
// braces get its whole span.
std::optional<std::vector<Flat>> expected_output(const th::Trees& input,
                                                 const std::unordered_set<std::uint32_t>& buffer_groups,
                                                 std::string& why) {
  if (input.empty()) {
    why = "empty item";
    return std::nullopt;
  }
  const auto* body = std::get_if<th::Group>(&input.back());
  if (body == nullptr || body->delimiter != Delimiter::Brace) {
    why = "the item does not end in a brace group";
    return std::nullopt;
  }
  static const th::Trees kEmpty;
  const th::Trees& content = body->stream ? *body->stream : kEmpty;
  std::size_t after_inner = 0;
  while (after_inner + 2 < content.size() + 0 && is_pound(content[after_inner]) && is_bang(content[after_inner + 1]) &&
         is_bracket(content[after_inner + 2]))
    after_inner += 3;
  std::size_t after_outer = 0;
  while (after_outer + 1 < input.size() && is_pound(input[after_outer]) && is_bracket(input[after_outer + 1]))
    after_outer += 2;

  std::vector<Flat> out;
  for (std::size_t i = 0; i < after_outer; ++i) flatten_tree(input[i], 0, out, &buffer_groups, true);
  for (std::size_t i = 0; i < after_inner; i += 3) {
    // The `#` was joint with the `!`; in front of the brackets it stands
    // alone, as an outer attribute's does.
    flatten_tree(content[i], 0, out, &buffer_groups, true);
    out.back().joint = false;
    flatten_tree(content[i + 2], 0, out, &buffer_groups, true);
  }
  for (std::size_t i = after_outer; i + 1 < input.size(); ++i) flatten_tree(input[i], 0, out, &buffer_groups, true);
  Flat o;
  o.kind = Flat::Kind::Open;
  o.delimiter = Delimiter::Brace;
  // The body keeps its own delimiters' spans.
  o.open = body->open;
  o.close = body->close;
  o.entire = body->entire;
  out.push_back(o);
  // Without inner attributes the body's content is the compiler's own
  // stream, every span as it was; with them it is made anew, at this level.
  const bool kept = after_inner == 0;
  for (std::size_t i = after_inner; i < content.size(); ++i)
    flatten_tree(content[i], 1, out, kept ? nullptr : &buffer_groups, !kept);
  Flat c = o;
  c.kind = Flat::Kind::Close;
  out.push_back(c);
  return out;
}

// ---- Comparing ---------------------------------------------------------------

char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return '(';
    case Delimiter::Brace: return '{';
    case Delimiter::Bracket: return '[';
    default: return 0;
  }
}
char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ')';
    case Delimiter::Brace: return '}';
    case Delimiter::Bracket: return ']';
    default: return 0;
  }
}

std::string literal_source(const Flat& f) {
  std::string hashes(f.hashes, '#');
  std::string s;
  switch (f.lit_kind) {
    case LitKind::Byte: s = "b'" + f.text + "'"; break;
    case LitKind::Char: s = "'" + f.text + "'"; break;
    case LitKind::Str: s = "\"" + f.text + "\""; break;
    case LitKind::StrRaw: s = "r" + hashes + "\"" + f.text + "\"" + hashes; break;
    case LitKind::ByteStr: s = "b\"" + f.text + "\""; break;
    case LitKind::ByteStrRaw: s = "br" + hashes + "\"" + f.text + "\"" + hashes; break;
    case LitKind::CStr: s = "c\"" + f.text + "\""; break;
    case LitKind::CStrRaw: s = "cr" + hashes + "\"" + f.text + "\"" + hashes; break;
    default: s = f.text; break;
  }
  if (f.suffix) s += *f.suffix;
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

class Comparer {
 public:
  explicit Comparer(const th::TestHost& host) : host_(host) {}

  // Two spans name the same place: the same span, or the same kind of span
  // over the same bytes of the same text.
  bool same_span(std::uint32_t a, std::uint32_t b) const {
    if (a == b) return true;
    try {
      const th::SpanRecord& x = host_.span(a);
      const th::SpanRecord& y = host_.span(b);
      return x.kind == y.kind && x.text == y.text && x.begin == y.begin && x.end == y.end &&
             x.resolved_at == y.resolved_at && host_.where(a) == host_.where(b);
    } catch (const std::exception&) {
      return false;
    }
  }

  std::string span_text(std::uint32_t s) const {
    std::string w = host_.where(s);
    try {
      const th::SpanRecord& r = host_.span(s);
      if (r.kind == th::SpanRecord::Kind::Source || r.kind == th::SpanRecord::Kind::FromText)
        w += " (" + std::to_string(r.end - r.begin) + " bytes)";
    } catch (const std::exception&) {
    }
    return w;
  }

  std::string describe(const Flat& f) const {
    std::ostringstream o;
    switch (f.kind) {
      case Flat::Kind::Open:
      case Flat::Kind::Close: {
        char c = f.kind == Flat::Kind::Open ? open_char(f.delimiter) : close_char(f.delimiter);
        o << (f.kind == Flat::Kind::Open ? "open " : "close ");
        if (c)
          o << "`" << c << "`";
        else
          o << "invisible";
        o << " (open " << span_text(f.open) << ", close " << span_text(f.close) << ", whole " << span_text(f.entire)
          << ")";
        break;
      }
      case Flat::Kind::Punct:
        o << "punct `" << f.ch << "` " << (f.joint ? "joint" : "alone") << " at " << span_text(f.span);
        break;
      case Flat::Kind::Ident: o << "ident `" << (f.raw ? "r#" : "") << f.text << "` at " << span_text(f.span); break;
      case Flat::Kind::Literal:
        o << "literal `" << literal_source(f) << "` (kind " << static_cast<int>(f.lit_kind) << ") at "
          << span_text(f.span);
        break;
    }
    o << " depth " << f.depth;
    return o.str();
  }

  bool same(const Flat& a, const Flat& b, std::string& what) const {
    if (a.kind != b.kind) return (what = "kind"), false;
    if (a.depth != b.depth) return (what = "nesting"), false;
    switch (a.kind) {
      case Flat::Kind::Open:
      case Flat::Kind::Close:
        if (a.delimiter != b.delimiter) return (what = "delimiter"), false;
        if (!same_span(a.open, b.open)) return (what = "opening span"), false;
        if (!same_span(a.close, b.close)) return (what = "closing span"), false;
        if (!same_span(a.entire, b.entire)) return (what = "whole span"), false;
        return true;
      case Flat::Kind::Punct:
        if (a.ch != b.ch) return (what = "character"), false;
        if (a.joint != b.joint) return (what = "spacing"), false;
        break;
      case Flat::Kind::Ident:
        if (a.text != b.text || a.raw != b.raw) return (what = "text"), false;
        break;
      case Flat::Kind::Literal:
        if (a.lit_kind != b.lit_kind) return (what = "literal kind"), false;
        if (a.text != b.text || a.hashes != b.hashes || a.suffix != b.suffix) return (what = "text"), false;
        break;
    }
    if (!same_span(a.span, b.span)) return (what = "span"), false;
    return true;
  }

  // The first difference, or nothing.
  std::optional<std::string> first_difference(const std::vector<Flat>& expected,
                                              const std::vector<Flat>& actual) const {
    std::size_t n = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < n; ++i) {
      std::string what;
      if (!same(expected[i], actual[i], what))
        return "token " + std::to_string(i + 1) + " differs in " + what + ": expected " + describe(expected[i]) +
               ", got " + describe(actual[i]);
    }
    if (expected.size() != actual.size()) {
      if (expected.size() > actual.size())
        return "output ends after " + std::to_string(n) + " tokens; expected next: " + describe(expected[n]);
      return "output has " + std::to_string(actual.size() - n) + " extra token(s) after " + std::to_string(n) +
             "; first: " + describe(actual[n]);
    }
    return std::nullopt;
  }

 private:
  const th::TestHost& host_;
};

std::size_t count_groups(const th::Trees& trees) {
  std::size_t n = 0;
  for (const th::Tree& t : trees)
    if (const auto* g = std::get_if<th::Group>(&t)) n += 1 + (g->stream ? count_groups(*g->stream) : 0);
  return n;
}

// ---- One file ----------------------------------------------------------------

struct Failure {
  std::string where;       // file:line:column
  std::string first_line;  // the item's first line of text
  std::string item;        // the item's text (cut when long)
  std::string cause;       // short, for grouping
  std::string detail;      // the diagnostic or the first difference
};

struct FileResult {
  bool read = false;
  std::optional<std::string> lex_error;
  std::size_t checked = 0, passed = 0, in_macro_calls = 0;
  std::size_t max_requests = 0;
  double max_request_ratio = 0;
  Skips skips;
  std::vector<Failure> failures;
  std::vector<Failure> macro_refusals;  // not failures: see check_file
  std::vector<std::string> listing;     // --list: every item checked
};

struct Lines {
  std::vector<std::size_t> starts{0};
  explicit Lines(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts.push_back(i + 1);
  }
  std::size_t line_of(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
  }
};

std::size_t chars_between(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t n = 0;
  for (std::size_t i = begin; i < end; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
  return n;
}

std::string cut(std::string_view text, std::size_t max_lines, std::size_t max_bytes) {
  std::string out;
  std::size_t lines = 0;
  for (char c : text) {
    if (out.size() >= max_bytes) return out + " ...";
    out += c;
    if (c == '\n' && ++lines == max_lines) return out + "...";
  }
  return out;
}

// The requests one item may make: taking the item and each group apart,
// putting each group and the output together, and dropping what is left.
constexpr std::size_t request_bound(std::size_t groups) { return 16 + 4 * groups; }

void check_file(const std::string& path, FileResult& result) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.lex_error = "cannot read the file";
    return;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  result.read = true;
  vornic::syntax::LexResult lexed = vornic::syntax::lex(text);
  if (!lexed.ok()) {
    result.lex_error = vornic::std_string(lexed.error->message) + " at byte " + std::to_string(lexed.error->offset);
    return;
  }
  std::vector<Found> items;
  find_items(lexed.trees, false, items, result.skips);
  if (items.empty()) return;

  Lines lines(text);
  th::TestHost host;
  Comparer compare(host);
  for (const Found& item : items) {
    std::size_t line = lines.line_of(item.begin);
    std::size_t line_start = lines.starts[line - 1];
    std::size_t column = chars_between(text, line_start, item.begin) + 1;
    std::string_view slice = std::string_view(text).substr(item.begin, item.end - item.begin);
    std::string_view first_line = slice.substr(0, slice.find('\n'));

    Failure failure;
    failure.where = path + ":" + std::to_string(line) + ":" + std::to_string(column);
    failure.first_line = std::string(first_line.substr(0, 200));
    failure.item = cut(slice, 40, 4000);
    auto fail = [&](std::string cause, std::string detail) {
      failure.cause = std::move(cause);
      failure.detail = std::move(detail);
      result.failures.push_back(failure);
    };

    ++result.checked;
    if (item.in_macro_call) ++result.in_macro_calls;
    if (g_list) result.listing.push_back(failure.where);
    // The item's text where it stands in its file: the same line and
    // column, the rest of the file blanked out.
    std::string placed(line - 1, '\n');
    placed.append(column - 1, ' ');
    placed.append(slice);
    std::uint32_t item_stream = 0;
    try {
      item_stream = host.stream_from_source(placed, path);
    } catch (const std::exception& e) {
      fail("the item's text does not lex alone", e.what());
      continue;
    }
    th::Trees input = host.trees(item_stream);
    if (input.size() != item.trees) {
      fail("the item's text lexes differently alone",
           std::to_string(input.size()) + " top-level trees, " + std::to_string(item.trees) + " in the file");
      host.release(item_stream);
      continue;
    }
    std::uint32_t arguments = host.empty_stream();
    std::vector<std::uint32_t> held_before;
    for (std::uint32_t h : host.live_handles())
      if (h != item_stream && h != arguments) held_before.push_back(h);
    std::size_t requests_before = host.request_count();
    std::size_t errors_before = host.errors().size();
    std::size_t buffers_before = host.buffer_stats().live;

    t_capture = Capture{};
    th::Reply reply = host.call(&round_trip_entry, arguments, item_stream);
    Capture cap = std::move(t_capture);
    t_capture = Capture{};
    std::size_t requests = host.request_count() - requests_before;
    result.max_requests = std::max(result.max_requests, requests);

    std::vector<std::string> protocol(host.errors().begin() + static_cast<std::ptrdiff_t>(errors_before),
                                      host.errors().end());
    std::vector<std::uint32_t> leaked;
    for (std::uint32_t h : host.live_handles())
      if (h != reply.stream && std::find(held_before.begin(), held_before.end(), h) == held_before.end())
        leaked.push_back(h);
    for (std::uint32_t h : leaked) host.release(h);
    std::optional<std::uint32_t> output;
    if (reply.stream && host.is_live(*reply.stream)) output = reply.stream;
    auto release_output = [&] {
      if (output) host.release(*output);
    };

    if (!reply.ok) {
      fail("panic", reply.panic_text ? *reply.panic_text : "(a failure reply without text)");
      release_output();
      continue;
    }
    if (!cap.called) {
      fail("not called", "the run entry never reached the macro");
      release_output();
      continue;
    }
    if (!cap.parsed) {
      std::string at = cap.error_start ? host.where(cap.error_start) : "?";
      if (cap.error_end && cap.error_end != cap.error_start) at += " .. " + host.where(cap.error_end);
      if (item.in_macro_call) {
        // A macro's input need not be Rust (`fn name(x in strategy) {..}`):
        // noted, not failed. What it does parse must still print back.
        failure.cause = "refused inside a macro call: " + cap.message;
        failure.detail = cap.message + " (at " + at + ")";
        result.macro_refusals.push_back(failure);
        --result.checked;
        --result.in_macro_calls;
      } else {
        fail("refused: " + cap.message, cap.message + " (at " + at + ")");
      }
      release_output();
      continue;
    }
    if (!protocol.empty()) {
      std::string all;
      for (const std::string& e : protocol) all += (all.empty() ? "" : "; ") + e;
      fail("protocol error", all);
      release_output();
      continue;
    }
    if (!leaked.empty()) {
      fail("leak", std::to_string(leaked.size()) + " stream(s) left alive by the call");
      release_output();
      continue;
    }
    if (host.buffer_stats().live != buffers_before) {
      fail("buffer leak", std::to_string(host.buffer_stats().live - buffers_before) + " buffer(s) not dropped");
      release_output();
      continue;
    }
    std::size_t groups = count_groups(input);
    result.max_request_ratio =
        std::max(result.max_request_ratio, static_cast<double>(requests) / static_cast<double>(groups + 1));
    if (requests > request_bound(groups)) {
      fail("too many requests", std::to_string(requests) + " requests for an item of " + std::to_string(groups) +
                                    " groups (at most " + std::to_string(request_bound(groups)) + ")");
      release_output();
      continue;
    }
    if (!output) {
      fail("no output", "the macro parsed the item and returned no stream");
      continue;
    }
    std::string why;
    std::optional<std::vector<Flat>> expected = expected_output(input, cap.buffer_groups, why);
    if (!expected) {
      fail("bad item", why);
      release_output();
      continue;
    }
    std::vector<Flat> actual;
    flatten_actual(host.trees(*output), 0, actual);
    if (std::optional<std::string> diff = compare.first_difference(*expected, actual)) {
      std::string cause = "output differs";
      std::size_t pos = diff->find(" differs in ");
      if (pos != std::string::npos)
        cause += " in " + diff->substr(pos + 12, diff->find(':', pos) - pos - 12);
      else
        cause += " in length";
      fail(cause, *diff);
      release_output();
      continue;
    }
    release_output();
    ++result.passed;
  }
  if (host.live_streams() != 0) {
    Failure f;
    f.where = path;
    f.cause = "streams left";
    f.detail = std::to_string(host.live_streams()) + " stream(s) alive after the file";
    result.failures.push_back(f);
  }
}

// ---- Driver ------------------------------------------------------------------

struct Options {
  std::vector<std::string> roots;
  std::string report_path;
  std::size_t show = 25;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool quiet = false;
};

int usage() {
  std::cerr << "usage: fidelity [--jobs N] [--report FILE] [--show N] [--quiet] [--list] [--mutate KIND] PATH...\n"
               "  KIND (the macro prints a fault, for checking this test):";
  for (const auto& [name, m] : mutation_names()) std::cerr << " " << name;
  std::cerr << "\n";
  return 2;
}

// The options, or nothing after a usage error. Sets the mutation and the
// listing, which every thread reads.
std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--jobs" || a == "--report" || a == "--show" || a == "--mutate") {
      std::optional<std::string> v = value();
      if (!v) return std::nullopt;
      if (a == "--jobs") {
        o.jobs = static_cast<unsigned>(std::max(1, std::atoi(v->c_str())));
      } else if (a == "--report") {
        o.report_path = *v;
      } else if (a == "--show") {
        o.show = static_cast<std::size_t>(std::max(0, std::atoi(v->c_str())));
      } else {
        auto it = std::find_if(mutation_names().begin(), mutation_names().end(),
                               [&](const auto& n) { return n.first == *v; });
        if (it == mutation_names().end()) return std::nullopt;
        g_mutation = it->second;
      }
    } else if (a == "--list") {
      g_list = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a.starts_with("--")) {
      return std::nullopt;
    } else {
      o.roots.emplace_back(a);
    }
  }
  if (o.roots.empty()) return std::nullopt;
  return o;
}

// The .rs files named or found below the roots, sorted, each once; nothing
// when a root does not exist.
std::optional<std::vector<std::string>> source_files(const std::vector<std::string>& roots) {
  std::vector<std::string> files;
  for (const std::string& root : roots) {
    std::error_code ec;
    if (fs::is_regular_file(root, ec)) {
      files.push_back(root);
      continue;
    }
    if (!fs::is_directory(root, ec)) {
      std::cerr << "fidelity: no such file or directory: " << root << "\n";
      return std::nullopt;
    }
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; it != end;
         it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && it->path().extension() == ".rs") files.push_back(it->path().string());
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

// Every file checked, on `jobs` threads (at most one a file).
std::vector<FileResult> check_files(const std::vector<std::string>& files, unsigned& jobs) {
  std::vector<FileResult> results(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
      try {
        check_file(files[i], results[i]);
      } catch (const std::exception& e) {
        Failure f;
        f.where = files[i];
        f.cause = "exception";
        f.detail = e.what();
        results[i].failures.push_back(f);
      }
    }
  };
  std::vector<std::thread> pool;
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(1, files.size())));
  for (unsigned j = 1; j < jobs; ++j) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return results;
}

// The counts of the whole run, and its failures grouped as they are shown.
struct Totals {
  std::size_t read = 0, unlexed = 0, checked = 0, passed = 0, failed = 0, in_macro_calls = 0, max_requests = 0;
  double max_request_ratio = 0;
  Skips skips;
  std::map<std::string, std::vector<const Failure*>> by_cause;
  std::vector<std::string> unlexed_files;
  std::vector<const Failure*> macro_refusals;
};

// A failure that is not about an item (streams left after a file) counts too.
Totals add_up(const std::vector<std::string>& files, const std::vector<FileResult>& results) {
  Totals t;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileResult& r = results[i];
    if (r.read) ++t.read;
    if (r.lex_error) {
      ++t.unlexed;
      t.unlexed_files.push_back(files[i] + ": " + *r.lex_error);
    }
    t.checked += r.checked;
    t.passed += r.passed;
    t.in_macro_calls += r.in_macro_calls;
    t.max_requests = std::max(t.max_requests, r.max_requests);
    t.max_request_ratio = std::max(t.max_request_ratio, r.max_request_ratio);
    t.failed += r.failures.size();
    for (const auto& [kind, n] : r.skips.by_kind) t.skips.by_kind[kind] += n;
    for (const Failure& f : r.failures) t.by_cause[f.cause].push_back(&f);
    for (const Failure& f : r.macro_refusals) t.macro_refusals.push_back(&f);
  }
  return t;
}

// The listing, and the first `show` failures and refusals inside macro calls.
void print_failures(const std::vector<FileResult>& results, const Totals& t, std::size_t show) {
  for (const FileResult& r : results)
    for (const std::string& w : r.listing) std::cout << "item " << w << "\n";
  std::size_t shown = 0;
  for (const FileResult& r : results)
    for (const Failure& f : r.failures) {
      if (shown++ >= show) break;
      std::cout << "FAIL " << f.where << ": " << f.detail << "\n";
      if (!f.first_line.empty()) std::cout << "    " << f.first_line << "\n";
    }
  if (t.failed > show) std::cout << "... and " << (t.failed - show) << " more failure(s)\n";
  for (std::size_t i = 0; i < t.macro_refusals.size() && i < show; ++i)
    std::cout << "note: refused inside a macro call, not counted: " << t.macro_refusals[i]->where << ": "
              << t.macro_refusals[i]->detail << "\n";
  if (t.macro_refusals.size() > show)
    std::cout << "... and " << (t.macro_refusals.size() - show) << " more refused inside macro calls\n";
}

void write_report(const std::string& path, const Totals& t) {
  std::ofstream rep(path);
  rep << "# fidelity report: " << t.failed << " failure(s) in " << t.checked << " function items\n\n";
  rep << "## Failures by cause\n";
  for (const auto& [cause, list] : t.by_cause) rep << list.size() << "\t" << cause << "\n";
  rep << "\n## Failures\n";
  for (const auto& [cause, list] : t.by_cause)
    for (const Failure* f : list)
      rep << "### " << f->where << "\ncause: " << f->cause << "\ndetail: " << f->detail << "\n```\n"
          << f->item << (f->item.ends_with('\n') ? "" : "\n") << "```\n\n";
  rep << "## Refused inside macro calls (not failures)\n";
  for (const Failure* f : t.macro_refusals)
    rep << "### " << f->where << "\ndetail: " << f->detail << "\n```\n"
        << f->item << (f->item.ends_with('\n') ? "" : "\n") << "```\n\n";
  rep << "## Files that do not lex\n";
  for (const std::string& u : t.unlexed_files) rep << u << "\n";
  rep << "\n## Skipped\n";
  for (const auto& [kind, n] : t.skips.by_kind) rep << n << "\t" << kind << "\n";
}

// Failures by cause and the files that do not lex, unless quiet.
void print_causes(const Totals& t) {
  if (!t.by_cause.empty()) {
    std::cout << "failures by cause:\n";
    std::vector<std::pair<std::size_t, std::string>> causes;
    for (const auto& [cause, list] : t.by_cause) causes.emplace_back(list.size(), cause);
    std::sort(causes.rbegin(), causes.rend());
    for (const auto& [n, cause] : causes) std::cout << "  " << n << "  " << cause << "\n";
  }
  if (!t.unlexed_files.empty()) {
    std::cout << "files that do not lex:\n";
    for (const std::string& u : t.unlexed_files) std::cout << "  " << u << "\n";
  }
}

// The skips by kind, the run's counts and the tally line.
void print_summary(Totals& t, double seconds, unsigned jobs) {
  if (!t.macro_refusals.empty())
    t.skips.by_kind["refused inside a macro call (input need not be Rust)"] += t.macro_refusals.size();
  std::size_t skipped = 0;
  for (const auto& [kind, n] : t.skips.by_kind)
    if (!kind.starts_with("macro_rules!") && !kind.starts_with("not a function")) skipped += n;
  std::cout << "skipped:";
  if (t.skips.by_kind.empty()) std::cout << " none";
  bool first = true;
  for (const auto& [kind, n] : t.skips.by_kind) {
    std::cout << (first ? " " : "; ") << kind << ": " << n;
    first = false;
  }
  std::cout << "\n";
  char timing[64];
  std::snprintf(timing, sizeof timing, "%.1f", seconds);
  std::cout << "fidelity: " << t.read << " files read, " << t.unlexed << " did not lex, " << t.checked
            << " fn items checked (" << t.in_macro_calls << " inside macro calls), " << t.failed << " failures, "
            << skipped << " skipped (by kind above), "
            << "at most " << t.max_requests << " requests per item ("
            << std::to_string(t.max_request_ratio).substr(0, 4) << " per group), " << timing << " s on " << jobs
            << " thread(s)\n";
  std::cout << t.passed << " passed, " << t.failed << " failed\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = parse_options(argc, argv);
  if (!options) return usage();
  auto started = std::chrono::steady_clock::now();
  std::optional<std::vector<std::string>> files = source_files(options->roots);
  if (!files) return 2;
  std::vector<FileResult> results = check_files(*files, options->jobs);
  Totals totals = add_up(*files, results);
  print_failures(results, totals, options->show);
  if (!options->report_path.empty()) write_report(options->report_path, totals);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!options->quiet) print_causes(totals);
  print_summary(totals, seconds, options->jobs);
  return totals.failed == 0 && totals.checked > 0 ? 0 : 1;
}
