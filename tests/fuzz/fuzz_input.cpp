/*
 * Turns raw fuzz bytes into the two token streams of a macro call. build_inputs cuts the bytes
 * into item text, arguments text and edit records, lexes both texts in the host, and copies the
 * trees into Node form, where a group owns its content and can be changed in place. Each record
 * then names a kind of edit, a stream and a place, and apply carries it out, which reaches shapes
 * that plain source text does not give, such as groups without a stream. At the end the nodes
 * become host streams again, returned with the request to fail if an edit named one.
 */
#include "tests/fuzz/fuzz_input.hpp"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/parse/token_buffer.hpp"

namespace vornic::fuzz {
namespace {

using testhost::Group;
using testhost::Ident;
using testhost::Literal;
using testhost::Punct;
using testhost::TestHost;
using testhost::Tree;
using testhost::Trees;

constexpr std::uint8_t kSeparator = 0xFF;  // never part of UTF-8 text
// Bounds the work for one input; edit bytes left over after this many records are ignored.
constexpr std::size_t kMaxEdits = 64;
// Trees a copy may bring a stream to: repeated copies would double it.
constexpr std::size_t kMaxCopiedTrees = 8192;
// Nesting the edits may add: past the parser's limit, and in all not so
// deep that this program's own recursion would suffer.
constexpr std::size_t kDeepNesting = syntax::kMaxNesting + 32;
// A budget for NestInvisible, shared by both streams. The wrapping edits do not draw on it, as
// each adds one level and kMaxEdits limits them.
constexpr std::size_t kMaxAddedDepth = 1024;
// Lets a single NestInvisible reach the full deep nesting while the budget is untouched.
static_assert(kDeepNesting <= kMaxAddedDepth);

// Indexed by an edit byte modulo the length, so reordering or adding characters changes what saved
// inputs mean.
constexpr std::string_view kPunctuation = "=<>!~+-*/%^&|@.,;:#$?'";
// Picked by `param % 4`: 0 is invisible, 1 parentheses, 2 braces, 3 brackets.
constexpr std::array<host::Delimiter, 4> kDelimiters = {host::Delimiter::None, host::Delimiter::Parenthesis,
                                                        host::Delimiter::Brace, host::Delimiter::Bracket};
// Words that mean something to the grammar, and a few that mean nothing.
constexpr std::array<std::string_view, 40> kWords = {
    "async", "fn",    "pub",   "const", "unsafe", "extern", "crate", "self", "Self",   "super",
    "in",    "where", "impl",  "dyn",   "for",    "move",   "test",  "main", "system", "SYSTEM",
    "r",     "_",     "a",     "T",     "static", "mut",    "ref",   "type", "try",    "union",
    "safe",  "await", "yield", "gen",   "doc",    "core",   "é",     "ℕ",    "x1",     "macro_rules"};
// Literal symbols: valid and invalid escapes, numbers in every base, paths
// for a `system` value, and text no lexer would let through.
constexpr std::array<std::string_view, 40> kSymbols = {"",
                                                       "0",
                                                       "1",
                                                       "00",
                                                       "1_000",
                                                       "0x1F",
                                                       "0b12",
                                                       "0o9",
                                                       "1e10",
                                                       "1.5",
                                                       "1.",
                                                       "1e",
                                                       "a",
                                                       "\\",
                                                       "\\\\",
                                                       "\\\"",
                                                       "\\n",
                                                       "\\x7f",
                                                       "\\x80",
                                                       "\\u{10FFFF}",
                                                       "\\u{D800}",
                                                       "\\u{}",
                                                       "\"",
                                                       "'",
                                                       "\n",
                                                       "\r",
                                                       "é",
                                                       "\xCC\x81",
                                                       "my_rt::Rt",
                                                       "::a::B<'x, T>",
                                                       "a b",
                                                       "r#type::X",
                                                       "<T as U>::S",
                                                       "a::B<C",
                                                       "\\x3a\\x3aa::B",
                                                       "a::b::(c)",
                                                       "Gen<&'static L<u8, 'static>>",
                                                       "crate::x",
                                                       "\\0",
                                                       "a\\\nb"};
// Suffixes a real literal never has on its kind, and none at all.
constexpr std::array<std::string_view, 15> kSuffixes = {"u8", "i32", "u128", "usize", "f32", "f64", "e3", "_",
                                                        "x",  "abc", "é",    "s",     "r",   "b",   ""};

// A tree under edit: a group keeps its content in `children`, and its
// `stream` only says whether it has one (null: a group sent without one).
struct Node {
  Tree tree;
  std::vector<Node> children;
};
using Nodes = std::vector<Node>;

// A span of its own for a token an edit makes.
std::uint32_t fresh(TestHost& host) { return host.fresh_span("fuzz"); }

// Copies the content down level by level; the group's old stream pointer stays in `tree` as a mere
// marker.
Node to_node(const Tree& t) {
  Node n{t, {}};
  if (const auto* g = std::get_if<Group>(&t); g && g->stream) {
    n.children.reserve(g->stream->size());
    for (const Tree& c : *g->stream) n.children.push_back(to_node(c));
  }
  return n;
}

Tree to_tree(const Node& n) {
  const auto* g = std::get_if<Group>(&n.tree);
  if (g == nullptr) return n.tree;
  Group out = *g;
  // A group without a stream stays so while it has no children, whereas one whose children were
  // all removed still gets an empty stream. The content goes into a new vector, because copies of
  // a node share the old pointer.
  if (out.stream || !n.children.empty()) {
    auto content = std::make_shared<Trees>();
    content->reserve(n.children.size());
    for (const Node& c : n.children) content->push_back(to_tree(c));
    out.stream = std::move(content);
  }
  return out;
}

Group new_group(TestHost& host, host::Delimiter delimiter, bool with_stream) {
  Group g;
  g.delimiter = delimiter;
  if (with_stream) g.stream = std::make_shared<Trees>();
  g.open = fresh(host);
  g.close = fresh(host);
  g.entire = fresh(host);
  return g;
}

// Gives a tree, and all it holds, spans of its own.
void respan(Node& n, TestHost& host) {
  std::visit(
      [&](auto& t) {
        using T = std::decay_t<decltype(t)>;
        // A group has three spans where the other kinds have one.
        if constexpr (std::is_same_v<T, Group>) {
          t.open = fresh(host);
          t.close = fresh(host);
          t.entire = fresh(host);
        } else {
          t.span = fresh(host);
        }
      },
      static_cast<std::variant<Group, Punct, Ident, Literal>&>(n.tree));
  for (Node& c : n.children) respan(c, host);
}

// Counts the node itself too: `(a, b)` gives 4, the group and its three tokens.
std::size_t tree_count(const Node& n) {
  std::size_t count = 1;
  for (const Node& c : n.children) count += tree_count(c);
  return count;
}

// A place in a stream: the level a tree sits in and its index there.
struct Slot {
  // Points into the vector that holds the tree, so a slot is good only until an edit changes the
  // nodes.
  Nodes* level;
  std::size_t index;
};

// Lists a group before its content: `f(a);` gives `f` 0, the group 1, `a` 2 and `;` 3. An empty
// group adds no place inside itself, so edits cannot fill one.
void collect_slots(Nodes& level, std::vector<Slot>& out) {
  for (std::size_t i = 0; i < level.size(); ++i) {
    out.push_back(Slot{&level, i});
    if (std::holds_alternative<Group>(level[i].tree)) collect_slots(level[i].children, out);
  }
}

class Edits {
 public:
  Edits(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  // Four bytes are the fixed part of a record: code, two for the target, and param.
  bool more() const { return end_ - p_ >= 4; }
  // Gives 0 past the end, so a record whose extra bytes are cut off still applies.
  std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// The code byte is taken modulo kCount, so the order and number of kinds decide what a saved input
// does.
enum class EditKind : std::uint8_t {
  WrapInvisible,
  Wrap,
  NestInvisible,
  EmptyGroup,
  Unwrap,
  PunctuationRun,
  NewLiteral,
  NewIdent,
  ToggleRaw,
  ToggleJoint,
  Redelimit,
  Duplicate,
  Remove,
  SwapWithNext,
  FailRequest,
  kCount,
};

// Applies one edit at `target`, the index of a tree in pre-order of `stream`
// (taken modulo the number of places, the last being the end of the stream).
void apply(EditKind kind, Nodes& stream, std::size_t target, std::uint8_t param, Edits& edits, TestHost& host,
           CallInputs& inputs, std::size_t& added_depth) {
  // Collected anew for each edit, since the one before may have moved or freed the levels.
  std::vector<Slot> slots;
  collect_slots(stream, slots);
  Slot at = Slot{&stream, stream.size()};
  std::size_t places = slots.size() + 1;
  // With 4 trees there are 5 places: target 7 gives index 2, the third tree, and target 9 gives 4,
  // the end of the stream.
  if (target % places < slots.size()) at = slots[target % places];
  Nodes& level = *at.level;
  // False only for the end of the stream, where there is no tree to change and edits can at most
  // insert.
  bool on_tree = at.index < level.size();
  // Used by the edits that make one token: bit 0x40 of param replaces the tree at the place,
  // otherwise the token goes in before it.
  auto insert = [&](Node n) {
    if (param & 0x40 && on_tree)
      level[at.index] = std::move(n);
    else
      level.insert(level.begin() + static_cast<std::ptrdiff_t>(at.index), std::move(n));
  };
  switch (kind) {
    case EditKind::WrapInvisible:
    case EditKind::Wrap: {
      host::Delimiter d = kind == EditKind::WrapInvisible ? host::Delimiter::None : kDelimiters[param % 4];
      // Bits 2 and 3 of param ask for one to four trees, cut to what the level still holds. Param
      // 14 means braces around 4 trees; at index 4 of a level of 6 it takes 2. At the end of the
      // stream the wrapper is empty.
      std::size_t count = on_tree ? std::min<std::size_t>((param >> 2) % 4 + 1, level.size() - at.index) : 0;
      Node wrapper{new_group(host, d, true), {}};
      auto first = level.begin() + static_cast<std::ptrdiff_t>(at.index);
      wrapper.children.assign(std::make_move_iterator(first),
                              std::make_move_iterator(first + static_cast<std::ptrdiff_t>(count)));
      // Moving left hollow nodes behind, which must go before the wrapper takes their place.
      level.erase(first, first + static_cast<std::ptrdiff_t>(count));
      level.insert(level.begin() + static_cast<std::ptrdiff_t>(at.index), std::move(wrapper));
      return;
    }
    case EditKind::NestInvisible: {
      // As a `macro_rules!` fragment handed on through many macros arrives: a
      // few levels, and rarely (such inputs run slowly) past the parser's
      // nesting limit.
      std::size_t wanted = param == 0xFF ? kDeepNesting : param % 16 + 1;
      // added_depth never passes kMaxAddedDepth, so the subtraction cannot wrap. Once the budget
      // is spent, depth is 0 and the tree goes back as it was.
      std::size_t depth = std::min(wanted, kMaxAddedDepth - added_depth);
      std::size_t count = on_tree ? 1 : 0;
      added_depth += depth;
      auto first = level.begin() + static_cast<std::ptrdiff_t>(at.index);
      Nodes inner(std::make_move_iterator(first), std::make_move_iterator(first + static_cast<std::ptrdiff_t>(count)));
      level.erase(first, first + static_cast<std::ptrdiff_t>(count));
      // Builds from the inside out: depth 3 on `a` gives `⟦⟦⟦a⟧⟧⟧`, and at the end of the stream
      // the innermost group is empty.
      for (std::size_t i = 0; i < depth; ++i) {
        Node wrapper{new_group(host, host::Delimiter::None, true), std::move(inner)};
        inner = Nodes{};
        inner.push_back(std::move(wrapper));
      }
      level.insert(level.begin() + static_cast<std::ptrdiff_t>(at.index), std::make_move_iterator(inner.begin()),
                   std::make_move_iterator(inner.end()));
      return;
    }
    // Bit 2 of param leaves the stream out: param 6 makes a brace group without one, param 2 a
    // brace group with an empty one.
    case EditKind::EmptyGroup:
      level.insert(level.begin() + static_cast<std::ptrdiff_t>(at.index),
                   Node{new_group(host, kDelimiters[param % 4], (param & 4) == 0), {}});
      return;
    case EditKind::Unwrap:
      if (on_tree && std::holds_alternative<Group>(level[at.index].tree)) {
        // Taken out first, because the erase destroys the node that owns these children.
        Nodes content = std::move(level[at.index].children);
        level.erase(level.begin() + static_cast<std::ptrdiff_t>(at.index));
        level.insert(level.begin() + static_cast<std::ptrdiff_t>(at.index), std::make_move_iterator(content.begin()),
                     std::make_move_iterator(content.end()));
      }
      return;
    case EditKind::PunctuationRun: {
      Nodes run;
      // One to six characters, each using up one more edit byte.
      for (int n = param % 6 + 1; n > 0; --n) {
        std::uint8_t b = edits.byte();
        // The top bit sets joint, but the whole byte picks the character out of 22: 0x95 is 149,
        // index 17, a joint `:`, and 0x11 is 17, a `:` that stands alone.
        run.push_back(Node{Punct{kPunctuation[b % kPunctuation.size()], (b & 0x80) != 0, fresh(host)}, {}});
      }
      level.insert(level.begin() + static_cast<std::ptrdiff_t>(at.index), std::make_move_iterator(run.begin()),
                   std::make_move_iterator(run.end()));
      return;
    }
    case EditKind::NewLiteral: {
      Literal l;
      // The modulo keeps the cast within 0 to 10.
      l.kind = static_cast<host::LitKind>(edits.byte() % 11);
      l.symbol = kSymbols[edits.byte() % kSymbols.size()];
      std::uint8_t suffix = edits.byte();
      // Byte 2 gives `u128`; a byte past the table leaves the literal without a suffix.
      if (suffix < kSuffixes.size()) l.suffix = std::string(kSuffixes[suffix]);
      // Read for every kind, so that changing the kind byte does not shift the records that
      // follow.
      std::uint8_t hashes = edits.byte();
      if (host::has_hashes(l.kind)) l.hashes = hashes;
      l.span = fresh(host);
      insert(Node{std::move(l), {}});
      return;
    }
    case EditKind::NewIdent:
      // Bit 0 of param makes it raw whatever the word, so even `r#crate` can come out, which
      // Rust's lexer refuses.
      insert(Node{Ident{std::string(kWords[edits.byte() % kWords.size()]), (param & 1) != 0, fresh(host)}, {}});
      return;
    case EditKind::ToggleRaw:
      if (on_tree)
        if (auto* i = std::get_if<Ident>(&level[at.index].tree)) i->raw = !i->raw;
      return;
    case EditKind::ToggleJoint:
      if (on_tree)
        if (auto* p = std::get_if<Punct>(&level[at.index].tree)) p->joint = !p->joint;
      return;
    case EditKind::Redelimit:
      // Only the delimiter changes; content and spans stay.
      if (on_tree)
        if (auto* g = std::get_if<Group>(&level[at.index].tree)) g->delimiter = kDelimiters[param % 4];
      return;
    case EditKind::Duplicate:
      // slots.size() is the tree count of the whole stream: at 8000 trees, copying a group of 200
      // would pass 8192, so nothing happens.
      if (on_tree && slots.size() + tree_count(level[at.index]) <= kMaxCopiedTrees) {
        Node copy = level[at.index];
        // Without this the copy would share its spans with the original, and the two could not be
        // told apart by them.
        respan(copy, host);
        level.insert(level.begin() + static_cast<std::ptrdiff_t>(at.index) + 1, std::move(copy));
      }
      return;
    case EditKind::Remove:
      if (on_tree) level.erase(level.begin() + static_cast<std::ptrdiff_t>(at.index));
      return;
    case EditKind::SwapWithNext:
      // Swaps within one level; the last tree of a group has no next.
      if (on_tree && at.index + 1 < level.size()) std::swap(level[at.index], level[at.index + 1]);
      return;
    case EditKind::FailRequest:
      // Uses the target as read, not reduced to a place in the stream; expand_input takes it
      // modulo the number of requests. A later edit of this kind replaces an earlier one.
      inputs.failure = RequestFailure{static_cast<std::uint16_t>(target), (param & 1) != 0};
      return;
    // Not reached through build_inputs, whose modulo stays below kCount.
    case EditKind::kCount: return;
  }
}

Nodes lexed(TestHost& host, std::string_view text, std::string_view file) {
  std::uint32_t h = host.stream_from_source(text, file);
  Nodes out;
  for (const Tree& t : host.trees(h)) out.push_back(to_node(t));
  // The nodes hold their own copies by now, and the inputs must be the only streams alive when the
  // call starts.
  host.release(h);
  return out;
}

std::uint32_t stream_of(TestHost& host, const Nodes& nodes) {
  Trees trees;
  trees.reserve(nodes.size());
  for (const Node& n : nodes) trees.push_back(to_tree(n));
  return host.stream_from_trees(std::move(trees));
}

}  // namespace

std::optional<CallInputs> build_inputs(TestHost& host, const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t item_end = all.find(static_cast<char>(kSeparator));
  // Without a separator the end is npos, and the whole input is item text.
  std::string_view item_text = all.substr(0, item_end);
  std::string_view arguments_text;
  std::string_view edit_bytes;
  if (item_end != std::string_view::npos) {
    std::string_view rest = all.substr(item_end + 1);
    std::size_t arguments_end = rest.find(static_cast<char>(kSeparator));
    arguments_text = rest.substr(0, arguments_end);
    // Only the first two separators cut; any later 0xFF is edit data, such as the param that asks
    // NestInvisible for deep nesting.
    if (arguments_end != std::string_view::npos) edit_bytes = rest.substr(arguments_end + 1);
  }

  Nodes item, arguments;
  try {
    item = lexed(host, item_text, TestHost::kMainFile);
    arguments = lexed(host, arguments_text, TestHost::kArgumentsFile);
  } catch (const std::invalid_argument&) {
    return std::nullopt;  // not text the lexer takes
  }

  CallInputs inputs;
  std::size_t added_depth = 0;
  Edits edits(reinterpret_cast<const std::uint8_t*>(edit_bytes.data()), edit_bytes.size());
  for (std::size_t n = 0; n < kMaxEdits && edits.more(); ++n) {
    std::uint8_t code = edits.byte();
    // Low byte first: 0x02 then 0x01 gives 0x0102, or 258, so places beyond the first 256 can be
    // reached.
    std::size_t target = edits.byte();
    target |= std::size_t{edits.byte()} << 8;
    std::uint8_t param = edits.byte();
    // The top bit of the code picks the stream, the rest the kind: 0x94 edits the arguments, and
    // 0x14 is 20, which modulo 15 gives 5, PunctuationRun.
    auto kind = static_cast<EditKind>((code & 0x7F) % static_cast<std::uint8_t>(EditKind::kCount));
    apply(kind, (code & 0x80) ? arguments : item, target, param, edits, host, inputs, added_depth);
  }
  // The streams are made only once all edits are done, since edits work on nodes and not on host
  // handles.
  inputs.arguments = stream_of(host, arguments);
  inputs.item = stream_of(host, item);
  return inputs;
}

}  // namespace vornic::fuzz
