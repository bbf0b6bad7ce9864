// A position in one scope of a token buffer, with the shared state of the
// parse it belongs to: the first refusal, and the first tree left unread in
// a group. Parse functions take a ParseStream&, advance it, and return a
// value, or nothing after recording the refusal here.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "base/list.hpp"
#include "base/optional.hpp"
#include "base/text.hpp"
#include "syntax/diagnostic.hpp"
#include "syntax/parse/token_buffer.hpp"

namespace vornic::syntax {

struct AngleArgs;

struct ParseState {
  Optional<Diagnostic> error;
  // The first tree that a parsed group's content left unread.
  Optional<TreeIndex> leftover;
  host::Delimiter leftover_delimiter = host::Delimiter::None;
  int depth = 0;
  // The refusal kept is one of input nested past kMaxNesting.
  bool past_limit = false;
  // When set, every list of generic arguments the parse reads, at any depth,
  // is appended here (a path printed with each list reordered needs them
  // all). Here, and not passed down: any rule of the type and expression
  // grammar can read one (an array type's length is an expression, whose
  // method calls take generic arguments).
  List<AngleArgs>* angle_lists = nullptr;
};

class ParseStream {
 public:
  ParseStream(TokenBuffer& buffer, const Scope& scope, ParseState& state)
      : buffer_(&buffer), scope_(scope), state_(&state), pos_(scope.begin) {}

  TokenBuffer& buffer() const noexcept { return *buffer_; }
  const Scope& scope() const noexcept { return scope_; }
  ParseState& state() const noexcept { return *state_; }
  TreeIndex position() const noexcept { return pos_; }
  void seek(TreeIndex pos) noexcept { pos_ = pos; }
  bool eof() const noexcept { return pos_ >= scope_.end; }
  std::uint32_t remaining() const noexcept { return eof() ? 0 : scope_.end - pos_; }

  // The tree `ahead` places on, or null past the end of the scope.
  const Entry* peek(std::uint32_t ahead = 0) const {
    const TreeIndex i = pos_.next(ahead);
    return i < scope_.end ? &(*buffer_)[i] : nullptr;
  }

  // Fragments. A fragment that a `macro_rules!` macro matched (`$l:lifetime`,
  // `$abi:literal`, `$b:block`, `$t:ty`, ...) arrives as an invisible group
  // around its tokens. Where a lifetime or a literal may stand, the tests
  // below take such a group holding exactly one for it; where a block may
  // stand, one holding exactly a brace group. The group is still one tree:
  // it is consumed whole, and printed back with its tokens and spans.
  // Fragments of more tokens (a path, a type, an expression, a pattern, a
  // visibility, an attribute's content) are the rules' to take whole. An
  // identifier or a keyword never comes so (`$i:ident` arrives bare).

  const host::Ident* ident_at(std::uint32_t ahead = 0) const {
    const Entry* e = peek(ahead);
    return e != nullptr ? e->ident() : nullptr;
  }
  // Seen through a `$l:literal` fragment's groups.
  const host::Literal* literal_at(std::uint32_t ahead = 0) const;
  // `word` and `chars` are NUL-terminated: the callers pass literals, and a
  // pointer costs each call's compile less than a view.
  bool peek_keyword(const char* word, std::uint32_t ahead = 0) const;
  bool peek_ident(std::uint32_t ahead = 0) const { return ident_at(ahead) != nullptr; }
  bool peek_literal(std::uint32_t ahead = 0) const { return literal_at(ahead) != nullptr; }
  // A group of this delimiter; for a brace group, also a `$b:block` fragment.
  bool peek_group(host::Delimiter delimiter, std::uint32_t ahead = 0) const;
  bool peek_any_group(std::uint32_t ahead = 0) const;
  // Consecutive punctuation trees with these characters, each but the last joint.
  bool peek_punct(const char* chars, std::uint32_t ahead = 0) const { return punct_trees(chars, ahead) != 0; }
  // A lifetime: a joint `'` followed by an identifier, or a `$l:lifetime`
  // fragment; how many trees it takes (2 or 1), 0 when there is none.
  std::uint32_t lifetime_trees(std::uint32_t ahead = 0) const;
  bool peek_lifetime(std::uint32_t ahead = 0) const { return lifetime_trees(ahead) != 0; }

  // Consumes one tree and returns its index.
  TreeIndex bump() noexcept {
    const TreeIndex at = pos_;
    ++pos_;
    return at;
  }
  bool eat_keyword(const char* word);
  bool eat_punct(const char* chars);
  bool eat_lifetime();

  Optional<TreeIndex> expect_keyword(const char* word);
  // The index of the first of the characters' trees.
  Optional<TreeIndex> expect_punct(const char* chars);
  Optional<TreeIndex> expect_ident();
  // Consumes a group of this delimiter and returns the index of the
  // delimited group itself (inside its fragment for a `$b:block`).
  Optional<TreeIndex> expect_group(host::Delimiter delimiter);
  // The content of the group at `index`; refuses past the nesting limit.
  Optional<ParseStream> enter(TreeIndex index, Entering how = Entering::TakeApart);
  // Call when done with a group's content: records its first unread tree.
  void finish_group(const ParseStream& content);

  // Refusals. Only the first refusal of a parse is kept.
  bool failed() const noexcept { return state_->error.has_value(); }
  // At this position: "unexpected end of input, " + message at the scope
  // span at the end, else the message at the tree (a group's opening).
  void fail(TextView message);
  void fail_between(host::Span start, host::Span end, Text message);
  // "expected `chars`" where expect_punct would put it, for a caller that has
  // ruled out what is here (a `:` that begins `::` passes for `:`).
  void fail_punct(const char* chars);
  // The group at `index` would go past the nesting limit.
  void fail_nesting(TreeIndex index);
  // None of `texts` matched here (each a display text such as "`fn`" or
  // "identifier"; "`)`" stands for the end of the enclosing group).
  void fail_expected(const List<Text>& texts);

  // Guards one level of a recursive rule; false (refused) past the limit.
  class Nest {
   public:
    explicit Nest(ParseStream& s);
    ~Nest() { --state_->depth; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    explicit operator bool() const noexcept { return ok_; }

   private:
    ParseState* state_;
    bool ok_;
  };

  TokenRange range_from(TreeIndex begin) const noexcept { return TokenRange{begin, pos_}; }

 private:
  // How many trees the characters take here (each but the last joint); 0
  // when they are not there.
  std::uint32_t punct_trees(const char* chars, std::uint32_t ahead) const;

  TokenBuffer* buffer_;
  Scope scope_;
  ParseState* state_;
  TreeIndex pos_;
};

// Collects the display texts of the alternatives tried at one position.
class Lookahead {
 public:
  explicit Lookahead(const ParseStream& s) : s_(s) {}
  bool keyword(const char* word);
  bool punct(const char* chars);
  bool ident();  // "identifier"
  bool lifetime();
  bool group(host::Delimiter delimiter);
  // "`)`": the end of the enclosing group.
  bool end();
  void add(Text text) { texts_.push_back(vornic::move(text)); }
  void fail(ParseStream& s) const { s.fail_expected(texts_); }

 private:
  const ParseStream& s_;
  List<Text> texts_;
};

// A refusal at the stream's position: at the end, "unexpected end of input, "
// and the message at the scope span; elsewhere the message at the tree there
// (a group's opening delimiter).
Diagnostic diagnostic_at_cursor(const ParseStream& s, TextView message);

// The refusal for trees left over once a whole node has been parsed from
// `top` (the stream's top scope); true when it recorded one.
bool fail_on_leftover(ParseStream& top);

// The group of `delimiter` at the stream's position, its content read by
// `body` (called with a ParseStream& over it, returning whether it
// succeeded); what `body` leaves unread is recorded as the parse's
// leftover. Consumes the group and returns its index (as expect_group
// does), or nothing after a refusal.
template <class Body>
Optional<TreeIndex> parse_group(ParseStream& s, host::Delimiter delimiter, Body&& body,
                                Entering how = Entering::TakeApart) {
  Optional<TreeIndex> group = s.expect_group(delimiter);
  if (!group) return {};
  Optional<ParseStream> content = s.enter(*group, how);
  if (!content || !body(*content)) return {};
  s.finish_group(*content);
  return group;
}

// Where the invisible groups at `index` nest past kMaxNesting: the one that
// TokenBuffer::look_through stops at, which holds one more and nothing else.
Optional<TreeIndex> invisible_past_limit(TokenBuffer& buffer, TreeIndex index);

// The same for the invisible group at the stream's position, a fragment
// taken whole (a path, a visibility, an attribute's content, an argument):
// `body` reads what it holds, looked through as TokenBuffer::look_through
// does. Refuses the groups when they nest past the limit.
template <class Body>
bool parse_fragment(ParseStream& s, Body&& body) {
  if (Optional<TreeIndex> deepest = invisible_past_limit(s.buffer(), s.position())) {
    s.fail_nesting(*deepest);
    return false;
  }
  const Scope inside = s.buffer().look_through(s.position());
  ParseStream content(s.buffer(), inside, s.state());
  if (!body(content)) return false;
  s.finish_group(content);
  s.bump();
  return true;
}

}  // namespace vornic::syntax
