/*
 * Checks what a function-rewriting macro expansion returned to a test host, appending each broken
 * rule to `problems` as text rather than stopping the run. The output check takes one of two
 * paths: a trailing compile_error form has its spans and message checked, and anything else must
 * be the rewritten function. For the latter, input and output are flattened to rows, each output
 * token is tied to an input token by its span, and three questions follow: is it the same token,
 * was anything lost, and is the order kept. Spans therefore serve as token identity throughout,
 * with the host's call site marking what the expansion made itself. A separate check covers the
 * host's streams, buffers and bridge state after a call.
 */
#include "tests/fuzz/call_checks.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "host/call/bridge.hpp"

namespace vornic::fuzz {
namespace {

using testhost::BufferStats;
using testhost::Group;
using testhost::Ident;
using testhost::Literal;
using testhost::Punct;
using testhost::TestHost;
using testhost::Tree;
using testhost::Trees;

// ---- Trees as one row of tokens ------------------------------------------------

// A group stands in the row twice, as its opening and its closing token.
struct Token {
  // Borrowed from the flattened trees, which must outlive the row.
  const Tree* tree;
  bool close = false;
  // Nesting level, 0 at the top; both tokens of a group carry the level of the group itself, its
  // content one more.
  int depth = 0;
  // A position in the same row, so it must be shifted if the row is appended to another. It stays
  // 0 for tokens that are not groups.
  std::size_t partner = 0;  // a group's other token
};
using Row = std::vector<Token>;

// Lets `content` return a reference even for a group whose stream is null, so callers treat it as
// an empty one.
const Trees kNoTrees;
const Trees& content(const Group& g) { return g.stream ? *g.stream : kNoTrees; }
const Group* as_group(const Tree& t) { return std::get_if<Group>(&t); }

// Recursion follows the nesting, which the lexer and the edits bound.
void flatten_into(const Trees& trees, int depth, Row& out) {
  for (const Tree& t : trees) {
    std::size_t at = out.size();
    out.push_back(Token{&t, false, depth, 0});
    if (const Group* g = as_group(t)) {
      flatten_into(content(*g), depth + 1, out);
      out.push_back(Token{&t, true, depth, at});
      // The closing position is known only after the content is in the row. Access goes by index
      // because the pushes may have moved the elements. For `a ( b )` the group's tokens stand at
      // 1 and 3 and name each other.
      out[at].partner = out.size() - 1;
    }
  }
}

Row flatten(const Trees& trees) {
  Row row;
  flatten_into(trees, 0, row);
  return row;
}

// The span a tree is known by: a group's whole span.
std::uint32_t span_of(const Tree& t) {
  if (const Group* g = as_group(t)) return g->entire;
  if (const auto* p = std::get_if<Punct>(&t)) return p->span;
  if (const auto* i = std::get_if<Ident>(&t)) return i->span;
  return std::get<Literal>(t).span;
}

// A token's text; a group's delimiter, an invisible one as `⟦` or `⟧`.
std::string text_of(const TestHost& host, const Tree& t, bool close) {
  if (const Group* g = as_group(t)) {
    // Indexed by the numeric value of the delimiter, so the order here must match the enumerators
    // of `host::Delimiter`, with the invisible one last.
    static constexpr std::string_view kOpen[] = {"(", "{", "[", "⟦"}, kClose[] = {")", "}", "]", "⟧"};
    return std::string((close ? kClose : kOpen)[static_cast<int>(g->delimiter)]);
  }
  return host.to_source(Trees{t});
}

std::string describe(const TestHost& host, const Tree& t, bool close = false) {
  return "`" + text_of(host, t, close) + "` at " + host.where(span_of(t));
}

// Same token, spans aside; for groups, the delimiter only.
bool same_token(const Tree& a, const Tree& b, bool ignore_spacing = false) {
  // The accesses to `b` below take its kind for granted and depend on this early return.
  if (a.index() != b.index()) return false;
  if (const Group* g = as_group(a)) return g->delimiter == as_group(b)->delimiter;
  if (const auto* p = std::get_if<Punct>(&a)) {
    const auto& q = std::get<Punct>(b);
    return p->ch == q.ch && (ignore_spacing || p->joint == q.joint);
  }
  if (const auto* i = std::get_if<Ident>(&a)) {
    const auto& j = std::get<Ident>(b);
    return i->text == j.text && i->raw == j.raw;
  }
  const auto& l = std::get<Literal>(a);
  const auto& m = std::get<Literal>(b);
  // The hash count matters only for literal kinds that have hashes; for the others a difference in
  // that field is ignored.
  return l.kind == m.kind && (!host::has_hashes(l.kind) || l.hashes == m.hashes) && l.symbol == m.symbol &&
         l.suffix == m.suffix;
}

// Same trees, spans included.
bool identical(const Trees& a, const Trees& b) {
  Row x = flatten(a), y = flatten(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const Tree& s = *x[i].tree;
    const Tree& t = *y[i].tree;
    // `span_of` covers only a group's whole span, so the two delimiter spans are compared
    // separately below.
    if (!same_token(s, t) || span_of(s) != span_of(t)) return false;
    if (const Group* g = as_group(s)) {
      const Group* h = as_group(t);
      if (g->open != h->open || g->close != h->close) return false;
    }
  }
  return true;
}

// A group adds three spans, since a diagnostic may be placed at the whole group or at either
// delimiter.
void collect_spans(const Trees& trees, std::unordered_set<std::uint32_t>& out) {
  for (const Token& t : flatten(trees)) {
    out.insert(span_of(*t.tree));
    if (const Group* g = as_group(*t.tree)) {
      out.insert(g->open);
      out.insert(g->close);
    }
  }
}

// ---- Tokens the expansion makes: all at the call site --------------------------

bool made_punct(const TestHost& host, const Tree& t, char ch, bool joint) {
  const auto* p = std::get_if<Punct>(&t);
  return p && p->ch == ch && p->joint == joint && p->span == host.call_site();
}
bool made_ident(const TestHost& host, const Tree& t, std::string_view text) {
  const auto* i = std::get_if<Ident>(&t);
  return i && i->text == text && !i->raw && i->span == host.call_site();
}
const Group* made_group(const TestHost& host, const Tree& t, host::Delimiter delimiter) {
  const Group* g = as_group(t);
  std::uint32_t cs = host.call_site();
  // All three spans must be the call site. The content is left to the caller, which gets null on
  // any mismatch.
  if (!g || g->delimiter != delimiter || g->open != cs || g->close != cs || g->entire != cs) return nullptr;
  return g;
}
// `::`, made.
bool made_colons(const TestHost& host, const Tree* t) {
  // Reads two trees from `t` on, so the caller must have checked the length. The first colon is
  // joint and the second is not, as in a written `::`.
  return made_punct(host, t[0], ':', true) && made_punct(host, t[1], ':', false);
}

// ---- The compile_error form ------------------------------------------------------

bool is_punct(const Tree& t, char ch, bool joint) {
  const auto* p = std::get_if<Punct>(&t);
  return p && p->ch == ch && p->joint == joint;
}
bool is_ident(const Tree& t, std::string_view text) {
  const auto* i = std::get_if<Ident>(&t);
  return i && i->text == text && !i->raw;
}

// `::core::compile_error!` and a brace group: eight trees from `t` on.
bool looks_like_compile_error(const Tree* t) {
  // Compares the form only and leaves spans aside, so that a wrongly spanned error is still
  // recognised here and then reported by `check_compile_error`.
  return is_punct(t[0], ':', true) && is_punct(t[1], ':', false) && is_ident(t[2], "core") &&
         is_punct(t[3], ':', true) && is_punct(t[4], ':', false) && is_ident(t[5], "compile_error") &&
         is_punct(t[6], '!', false) && as_group(t[7]) && as_group(t[7])->delimiter == host::Delimiter::Brace;
}

// Expects trees that `looks_like_compile_error` has accepted, as it dereferences the eighth as a
// group untested. The seven trees before the braces share one span, the braces and message share
// another, and the two may differ.
void check_compile_error(const TestHost& host, const Tree* t, const std::unordered_set<std::uint32_t>& input_spans,
                         Problems& problems) {
  std::uint32_t start = span_of(t[0]);
  for (int i = 1; i < 7; ++i)
    if (span_of(t[i]) != start)
      problems.push_back("compile_error: tree " + std::to_string(i + 1) + " has its own span");
  const Group& braces = *as_group(t[7]);
  const Trees& inside = content(braces);
  const auto* lit = inside.size() == 1 ? std::get_if<Literal>(&inside[0]) : nullptr;
  if (!lit || lit->kind != host::LitKind::Str || lit->suffix) {
    problems.push_back("compile_error: the braces do not hold one plain string literal");
    return;
  }
  std::uint32_t end = lit->span;
  if (braces.open != end || braces.close != end || braces.entire != end)
    problems.push_back("compile_error: the braces are not spanned like the message");
  for (std::uint32_t s : {start, end})
    if (s != host.call_site() && !input_spans.count(s))
      problems.push_back("compile_error: placed at " + host.where(s) + ", not an input span or the call site");
  // Has the host read the message back from the same eight trees, which tests the escaping of the
  // literal and not just its presence.
  std::vector<testhost::CompileError> found = host.compile_errors(Trees(t, t + 8));
  if (found.size() != 1 || found[0].message.empty() || found[0].message.starts_with("<invalid escape>"))
    problems.push_back("compile_error: the message is empty or badly escaped: " + lit->symbol);
}

// ---- The rewritten function --------------------------------------------------------

// The blocking body `{ <PATH>::new().block_on(async [move] BODY) }`, BODY
// the function's own brace group, whose spans the outer braces take too;
// gives that group.
const Group* check_blocking_body(const TestHost& host, const Tree& last, const Trees& arguments, Flavor flavor,
                                 Problems& problems) {
  const Group* outer = as_group(last);
  // A wrong delimiter is handled like no group at all: `n` becomes 0 and the shape test below
  // reports it.
  if (outer && outer->delimiter != host::Delimiter::Brace) outer = nullptr;
  const Trees* c = outer ? &content(*outer) : nullptr;
  std::size_t n = c ? c->size() : 0;
  // The path varies in length, so everything after it is counted from the end. The default path is
  // six trees, giving 1 + 6 + 8 = 15, with `>` at 15 - 8 = 7. Testing `n < 10` first keeps the
  // indices below in range.
  if (n < 10 || !made_punct(host, (*c)[0], '<', false) || !made_punct(host, (*c)[n - 8], '>', false) ||
      !made_colons(host, &(*c)[n - 7]) || !made_ident(host, (*c)[n - 5], "new") ||
      !made_group(host, (*c)[n - 4], host::Delimiter::Parenthesis) || !content(*as_group((*c)[n - 4])).empty() ||
      !made_punct(host, (*c)[n - 3], '.', false) || !made_ident(host, (*c)[n - 2], "block_on")) {
    problems.push_back("output: neither a compile_error nor the blocking body at its end");
    return nullptr;
  }
  const Group* call = made_group(host, (*c)[n - 1], host::Delimiter::Parenthesis);
  const Trees* future = call ? &content(*call) : nullptr;
  // Number of keywords before the body, and so also the body's index: 2 for `async move`, 1 for
  // `async`.
  std::size_t words = flavor == Flavor::Main ? 2 : 1;
  const Group* body = future && future->size() == words + 1 ? as_group((*future)[words]) : nullptr;
  if (!body || body->delimiter != host::Delimiter::Brace || !made_ident(host, (*future)[0], "async") ||
      (flavor == Flavor::Main && !made_ident(host, (*future)[1], "move"))) {
    problems.push_back(flavor == Flavor::Main ? "output: no `(async move BODY)` for block_on"
                                              : "output: no `(async BODY)` for block_on");
    return nullptr;
  }
  if (outer->open != body->open || outer->close != body->close || outer->entire != body->entire)
    problems.push_back("output: the function's braces are not spanned like its body's");

  // The path: its tokens are the default's, made at the call site, or come
  // from a string literal of the arguments, or are commas put in at the call site.
  Trees path(c->begin() + 1, c->begin() + static_cast<std::ptrdiff_t>(n - 8));
  // Spans of string literals at any nesting depth in the arguments. Path tokens parsed out of such
  // a string are expected to carry its span.
  std::unordered_set<std::uint32_t> strings;
  for (const Token& t : flatten(arguments))
    if (const auto* l = std::get_if<Literal>(t.tree);
        l && (l->kind == host::LitKind::Str || l->kind == host::LitKind::StrRaw))
      strings.insert(l->span);
  if (path.empty()) problems.push_back("output: no runtime-system path");
  const bool default_text = host.to_source(path) == ":: vornic_rt :: System";
  for (const Token& t : flatten(path)) {
    std::uint32_t s = t.close ? as_group(*t.tree)->close : span_of(*t.tree);
    // A call-site token passes if the whole path reads as the default or if it is a lone comma. An
    // ident at the call site within a custom path is thus reported.
    bool made = s == host.call_site() && (default_text || is_punct(*t.tree, ',', false));
    if (!made && !strings.count(s))
      problems.push_back("output: path token " + describe(host, *t.tree, t.close) + " comes from nowhere");
  }
  if (strings.empty() && host.to_source(path) != ":: vornic_rt :: System")
    problems.push_back("output: without a string argument the path is " + host.to_source(path));
  // Points into the output's own trees. Its whole span is what lets the caller find the same group
  // in the input.
  return body;
}

// Where, in the input row, an output token comes from.
class InputIndex {
 public:
  explicit InputIndex(const Row& input) {
    // Closing tokens are left out because they share the group's span; they are reached through
    // `partner`. If a span occurs twice, `emplace` keeps the first position.
    for (std::size_t i = 0; i < input.size(); ++i)
      if (!input[i].close) by_span_.emplace(span_of(*input[i].tree), i);
  }
  std::optional<std::size_t> find(std::uint32_t span) const {
    auto it = by_span_.find(span);
    if (it != by_span_.end()) return it->second;
    return std::nullopt;
  }

 private:
  std::unordered_map<std::uint32_t, std::size_t> by_span_;
};

// The generic parameters of the printed signature: the row positions
// strictly between its `<` and `>`, where lifetimes move first.
std::pair<std::size_t, std::size_t> generics_of(const Row& row) {
  std::size_t fn = 0;
  while (fn < row.size() && !(row[fn].depth == 0 && is_ident(*row[fn].tree, "fn"))) ++fn;
  // Skips `fn` and the function's name. With no `fn` found this lands past the end, and the result
  // is `{0, 0}`, a range with no position strictly inside.
  std::size_t lt = fn + 2;
  if (lt >= row.size() || row[lt].depth != 0 || !std::get_if<Punct>(row[lt].tree) ||
      std::get<Punct>(*row[lt].tree).ch != '<')
    return {0, 0};
  int depth = 0;
  for (std::size_t i = lt; i < row.size(); ++i) {
    const auto* p = row[i].depth == 0 ? std::get_if<Punct>(row[i].tree) : nullptr;
    if (!p) continue;
    // The `>` of `->` closes nothing. In `fn f < T : Fn ( ) -> U >` the `<` is at 2, the arrow's
    // `>` at 9 is passed over, and the result is `{2, 11}`.
    bool arrow = p->ch == '>' && is_punct(*row[i - 1].tree, '-', true);
    if (p->ch == '<') ++depth;
    if (p->ch == '>' && !arrow && --depth == 0) return {lt, i};
  }
  return {0, 0};
}

void check_rewritten(const TestHost& host, const Trees& arguments, const Trees& item, const Trees& output,
                     Flavor flavor, Problems& problems) {
  const Group* body = check_blocking_body(host, output.back(), arguments, flavor, problems);
  // Without the body there is nothing to anchor the comparison, and the problem is already
  // reported.
  if (!body) return;

  std::size_t skip = 0;
  if (flavor == Flavor::Test && made_punct(host, output[0], '#', false)) {
    const Group* g = output.size() > 2 ? made_group(host, output[1], host::Delimiter::Bracket) : nullptr;
    const Trees* path = g ? &content(*g) : nullptr;
    // Four path words, each with two colons before it: 4 * 3 = 12 trees. At `i` = 6 the colons are
    // at 6 and 7 and `v1` at 8.
    bool exact = path && path->size() == 12;
    for (std::size_t i = 0; exact && i < 12; i += 3) {
      static constexpr std::string_view kWords[] = {"core", "prelude", "v1", "test"};
      exact = made_colons(host, &(*path)[i]) && made_ident(host, (*path)[i + 2], kWords[i / 3]);
    }
    if (!exact) problems.push_back("output: a `#` at the call site that is not `#[::core::prelude::v1::test]`");
    // Drops the `#` and its bracket group, which have no counterpart in the input.
    skip = 2;
  }

  Row input = flatten(item);
  // The last tree, the blocking wrapper, is left out and the function's own body is put in its
  // place, so the row can be held against the input directly. `row` points into `printed` and
  // `body_tree`, so both must live as long as it does.
  Trees printed(output.begin() + static_cast<std::ptrdiff_t>(skip), output.end() - 1);
  Trees body_tree{Tree(*body)};
  Row row = flatten(printed);
  std::size_t body_at = row.size();
  Row body_row = flatten(body_tree);
  row.insert(row.end(), body_row.begin(), body_row.end());
  // Partners were counted from the start of `body_row`. With `body_at` 9, a brace whose partner
  // was 4 now names 13.
  for (std::size_t i = body_at; i < row.size(); ++i) row[i].partner += body_at;

  InputIndex index(input);
  std::optional<std::size_t> body_open = index.find(body->entire);
  if (!body_open || as_group(*input[*body_open].tree)->delimiter != host::Delimiter::Brace) {
    problems.push_back("output: the body group is not one of the input's brace groups");
    return;
  }

  // Map each output token to its input token, and compare the two.
  std::vector<std::optional<std::size_t>> from(row.size());
  // Input tokens accounted for by some output token; what stays false must be excused in the
  // leftover pass.
  std::vector<bool> covered(input.size(), false);
  auto [lt, gt] = generics_of(row);
  for (std::size_t i = 0; i < row.size(); ++i) {
    const Token& t = row[i];
    if (t.close) {
      // The opening token comes earlier in the row, so its mapping is already settled. A group
      // that found no source leaves its closing token unmapped too.
      from[i] = from[t.partner] ? std::optional(input[*from[t.partner]].partner) : std::nullopt;
      if (from[i]) covered[*from[i]] = true;
      continue;
    }
    std::uint32_t s = span_of(*t.tree);
    if (s == host.call_site()) {
      // Added commas are the one thing allowed at the call site here. They stay unmapped, so the
      // order check passes over them.
      if (!is_punct(*t.tree, ',', false))
        problems.push_back("output: " + describe(host, *t.tree) + " made at the call site in the function");
      continue;
    }
    std::optional<std::size_t> at = i == body_at ? body_open : index.find(s);
    if (!at) {
      problems.push_back("output: " + describe(host, *t.tree) + " is not an input token");
      continue;
    }
    const Tree& in = *input[*at].tree;
    // An inner attribute's `#` comes out alone: its `!` is gone.
    bool pound_of_inner = *at > *body_open && i < body_at;
    if (!same_token(*t.tree, in, pound_of_inner))
      problems.push_back("output: " + describe(host, *t.tree) + " differs from the input's " + describe(host, in));
    if (covered[*at]) problems.push_back("output: " + describe(host, in) + " printed twice");
    covered[*at] = true;
    from[i] = at;
    const Group* g = as_group(*t.tree);
    const Group* h = as_group(in);
    // A printed group opens and closes at its whole span or at the input's
    // delimiters; the body, the `async` block's braces, at the input's.
    const bool own_delimiters = g && g->open == h->open && g->close == h->close;
    if (g && !own_delimiters && (i == body_at || !(g->open == g->entire && g->close == g->entire)))
      problems.push_back("output: " + describe(host, *t.tree) + " has delimiter spans of its own");
  }

  // Input tokens left out: the `async` marker (at the top level, or as a
  // fragment: inside invisible groups that hold just it, left out with it),
  // the `!` of inner attributes, empty invisible groups (also those holding
  // only empty ones), and invisible groups around the body.
  std::vector<bool> around_marker(input.size(), false);
  // Walks outwards from an `async` token. Each step must land on the opening token of an invisible
  // group with a single tree, until depth 0 is reached. For `⟦ ⟦ async ⟧ ⟧` it starts at 2,
  // collects 1 and 0, and marks those with their partners 3 and 4.
  auto top_level_marker = [&](std::size_t i) {
    if (!is_ident(*input[i].tree, "async")) return false;
    std::vector<std::size_t> opens;
    for (std::size_t j = i; input[j].depth > 0; --j) {
      const Group* g = j > 0 && !input[j - 1].close ? as_group(*input[j - 1].tree) : nullptr;
      if (!g || g->delimiter != host::Delimiter::None || content(*g).size() != 1) return false;
      opens.push_back(j - 1);
    }
    // Marks only after the whole climb has succeeded, so an `async` nested in anything else
    // excuses none of the groups around it.
    for (std::size_t open : opens) around_marker[open] = around_marker[input[open].partner] = true;
    return true;
  };
  std::size_t asyncs = 0;
  // A pass of its own, because a wrapping group opens before the `async` inside it: the next loop
  // would otherwise report that opening token before it was marked.
  for (std::size_t i = 0; i < input.size(); ++i)
    if (!covered[i] && top_level_marker(i)) ++asyncs;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (covered[i]) continue;
    const Token& t = input[i];
    const Group* g = as_group(*t.tree);
    std::size_t open = t.close ? t.partner : i;
    bool invisible = g && g->delimiter == host::Delimiter::None;
    // Empty, or holding only invisible groups that are empty in turn.
    bool empty = invisible;
    // Looks at all tokens between the two delimiters, so one leaf or visible group at any depth
    // makes the group count as not empty.
    for (std::size_t k = open + 1; empty && k < input[open].partner; ++k) {
      const Group* inner = as_group(*input[k].tree);
      empty = inner && inner->delimiter == host::Delimiter::None;
    }
    // The group must open before the body and close after it, and hold a single tree, so nothing
    // but the body or another wrapper can be dropped with it.
    bool around_body =
        invisible && open < *body_open && input[open].partner > input[*body_open].partner && content(*g).size() == 1;
    // Excuses a `!` only right after a `#` that was printed, and only directly inside the body.
    // With the body's brace at 5, the first `#` can be at 6 and its `!` at 7, hence `+ 1`.
    bool bang = is_punct(*t.tree, '!', false) && i > *body_open + 1 && covered[i - 1] &&
                std::get_if<Punct>(input[i - 1].tree) && std::get<Punct>(*input[i - 1].tree).ch == '#' &&
                t.depth == input[*body_open].depth + 1;
    if (around_marker[i] || (is_ident(*t.tree, "async") && top_level_marker(i))) {
      continue;
    } else if (!empty && !around_body && !bang) {
      problems.push_back("output: input token " + describe(host, *t.tree, t.close) + " is missing");
    }
  }
  if (asyncs != 1) problems.push_back("output: " + std::to_string(asyncs) + " `async` markers left out, not one");

  // Order: as in the input, but for the inner attributes, which move in
  // front, and the generic parameters, among which lifetimes move first.
  std::size_t last = 0;
  // Inner attributes have an order of their own, starting at the body's brace; their positions
  // must strictly rise.
  std::size_t last_inner = *body_open;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (!from[i]) continue;
    std::size_t at = *from[i];
    if (i < body_at && at > *body_open) {
      if (at <= last_inner) problems.push_back("output: inner attributes out of order");
      last_inner = at;
      // Leaves `last` untouched. An inner attribute's late input position would otherwise make the
      // signature tokens printed after it look out of order.
      continue;
    }
    // Tokens between `<` and `>` all take the position of `<`, so they may be reordered among
    // themselves but not leave the list. With `<` at input position 3, tokens from 6 and then 4
    // both get key 3, while the `>` from 8 keeps 8.
    std::size_t key = (i > lt && i < gt && from[lt]) ? *from[lt] : at;
    if (key < last) problems.push_back("output: " + describe(host, *row[i].tree, row[i].close) + " out of order");
    last = std::max(last, key);
  }
}

}  // namespace

// Puts a blank between tokens except after a joint punct, so `a`, `:`, `:`, `b` comes out as `a ::
// b`. Starting with `glued` true avoids a leading blank.
std::string shown(const TestHost& host, const Trees& trees) {
  std::string out;
  bool glued = true;
  for (const Token& t : flatten(trees)) {
    if (!glued) out += ' ';
    out += text_of(host, *t.tree, t.close);
    const auto* p = std::get_if<Punct>(t.tree);
    glued = p && p->joint;
  }
  return out;
}

void check_books(const TestHost& host, const testhost::Reply& reply, Problems& problems) {
  for (const std::string& e : host.errors()) problems.push_back("host: " + e);
  // A successful reply that carries a stream leaves just that one alive; after a failure or an
  // empty reply none may remain.
  std::size_t expected = reply.ok && reply.stream ? 1 : 0;
  if (host.live_streams() != expected)
    problems.push_back("host: " + std::to_string(host.live_streams()) + " streams left alive, not " +
                       std::to_string(expected));
  BufferStats b = host.buffer_stats();
  // Both conditions are needed: no buffer may still be live, and the number of drops must equal
  // the number of allocations.
  if (b.live != 0 || b.drops != b.allocations)
    problems.push_back("host: buffers " + std::to_string(b.allocations) + " made, " + std::to_string(b.drops) +
                       " dropped");
  if (b.foreign_request_buffers != 0) problems.push_back("host: a request came in a buffer of its own");
  if (reply.ok && !reply.reply_in_input_buffer) problems.push_back("host: the reply is not in the call's buffer");
  if (host::BRIDGE_STATE != nullptr) problems.push_back("frame: BRIDGE_STATE not put back");
}

void check_output(const TestHost& host, const Trees& arguments, const Trees& item, const Trees& output, Flavor flavor,
                  Problems& problems) {
  // The later checks take the first and last tree of the output without testing for them.
  if (output.empty()) {
    problems.push_back("output: empty");
    return;
  }
  // The form is looked for at the very end, since other trees may stand before it; the size test
  // must come first for the pointer to be valid.
  if (output.size() >= 8 && looks_like_compile_error(&output[output.size() - 8])) {
    std::unordered_set<std::uint32_t> input_spans;
    collect_spans(arguments, input_spans);
    collect_spans(item, input_spans);
    check_compile_error(host, &output[output.size() - 8], input_spans, problems);
    // What precedes the error may be nothing, the item or the arguments, but it must be unchanged
    // down to the spans.
    Trees before(output.begin(), output.end() - 8);
    if (!before.empty() && !identical(before, item) && !identical(before, arguments))
      problems.push_back("output: the compile_error follows neither the item nor the arguments as received");
    return;
  }
  check_rewritten(host, arguments, item, output, flavor, problems);
}

}  // namespace vornic::fuzz
