/*
 * Tests, consumes and refuses token trees at a cursor within one scope. The peek functions leave
 * the cursor alone, and the eat and expect functions move it only on a match, so a rule can try
 * alternatives in turn. Refusals go to the ParseState that nested streams share, where the first
 * one wins. Unread group content is only noted there; fail_on_leftover turns it into a refusal
 * once the whole node has been read.
 */
#include "syntax/parse/parse_stream.hpp"

#include "base/list.hpp"
#include "base/move.hpp"
#include "syntax/parse/messages.hpp"

namespace vornic::syntax {

const host::Literal* ParseStream::literal_at(std::uint32_t ahead) const {
  if (peek(ahead) == nullptr) return nullptr;
  // The peek above is the bounds check: token() gets an index alone, not the end of this scope.
  return buffer_->token(pos_.next(ahead)).literal();
}

bool ParseStream::peek_keyword(const char* word, std::uint32_t ahead) const {
  const host::Ident* id = ident_at(ahead);
  // A raw identifier such as `r#fn` is a name, so it never matches a keyword.
  return id != nullptr && !id->raw && id->sym.text() == word;
}

bool ParseStream::peek_group(host::Delimiter delimiter, std::uint32_t ahead) const {
  const Entry* e = peek(ahead);
  const host::Group* g = e ? e->group() : nullptr;
  if (g == nullptr) return false;
  if (g->delimiter == delimiter) return true;
  // Only a request for braces looks inside an invisible group; a request for None has already
  // matched the group itself.
  if (delimiter != host::Delimiter::Brace || g->delimiter != host::Delimiter::None) return false;
  const host::Group* inner = buffer_->token(pos_.next(ahead)).group();
  return inner != nullptr && inner->delimiter == host::Delimiter::Brace;
}

bool ParseStream::peek_any_group(std::uint32_t ahead) const {
  const Entry* e = peek(ahead);
  return e != nullptr && e->is_group();
}

// For "::", two colons with the first joint give 2, and `: :` gives 0. Jointness of the last
// character is not tested, so ":" also matches the start of `::`. An empty string gives 0.
std::uint32_t ParseStream::punct_trees(const char* chars, std::uint32_t ahead) const {
  std::uint32_t i = 0;
  for (; chars[i] != '\0'; ++i) {
    const Entry* e = peek(ahead + i);
    const host::Punct* p = e ? e->punct() : nullptr;
    if (p == nullptr || p->ch != chars[i]) return 0;
    if (chars[i + 1] != '\0' && !p->joint) return 0;
  }
  return i;
}

namespace {

// A joint `'` and an identifier, the two trees of a lifetime, at `at`.
bool is_lifetime_at(const TokenBuffer& buffer, TreeIndex at, TreeIndex end) {
  // Both trees must lie inside the scope, or a trailing `'` would be paired with whatever follows
  // it in the buffer.
  if (at.next() >= end) return false;
  const host::Punct* p = buffer[at].punct();
  return p != nullptr && p->ch == '\'' && p->joint && buffer[at.next()].ident() != nullptr;
}

}  // namespace

std::uint32_t ParseStream::lifetime_trees(std::uint32_t ahead) const {
  const Entry* e = peek(ahead);
  if (e == nullptr) return 0;
  if (e->punct() != nullptr) return is_lifetime_at(*buffer_, pos_.next(ahead), scope_.end) ? 2 : 0;
  const host::Group* g = e->group();
  if (g == nullptr || g->delimiter != host::Delimiter::None) return 0;
  Scope inside = buffer_->look_through(pos_.next(ahead));
  // The answer counts trees of this scope, so a fragment is 1 although it holds two.
  return inside.size() == 2 && is_lifetime_at(*buffer_, inside.begin, inside.end) ? 1 : 0;
}

bool ParseStream::eat_keyword(const char* word) {
  if (!peek_keyword(word)) return false;
  bump();
  return true;
}

bool ParseStream::eat_punct(const char* chars) {
  const std::uint32_t n = punct_trees(chars, 0);
  // Without a match n is 0 and the cursor stays put.
  pos_ = pos_.next(n);
  return n != 0;
}

bool ParseStream::eat_lifetime() {
  std::uint32_t n = lifetime_trees();
  pos_ = pos_.next(n);
  return n != 0;
}

Optional<TreeIndex> ParseStream::expect_keyword(const char* word) {
  if (peek_keyword(word)) return bump();
  fail(messages::expected(messages::quoted(word)));
  return {};
}

Optional<TreeIndex> ParseStream::expect_punct(const char* chars) {
  if (const std::uint32_t n = punct_trees(chars, 0)) {
    TreeIndex first = pos_;
    pos_ = pos_.next(n);
    return first;
  }
  fail_punct(chars);
  return {};
}

void ParseStream::fail_punct(const char* chars) {
  // Never with the end-of-input prefix: at the end, the scope span.
  host::Span at = eof() ? scope_.span : (*buffer_)[pos_].first_span();
  fail_between(at, at, messages::expected(messages::quoted(chars)));
}

Optional<TreeIndex> ParseStream::expect_ident() {
  if (peek_ident()) return bump();
  fail(messages::kExpectedIdentifier);
  return {};
}

Optional<TreeIndex> ParseStream::expect_group(host::Delimiter delimiter) {
  if (peek_group(delimiter)) {
    // peek_group also accepts a block fragment. In that case the bump steps over the fragment in
    // this scope, while the returned index points at the brace group inside it.
    if (peek()->group()->delimiter == delimiter) return bump();
    return buffer_->look_through(bump()).begin;  // the block inside the fragment
  }
  fail(messages::expected(messages::group_name(delimiter)));
  return {};
}

Optional<ParseStream> ParseStream::enter(TreeIndex index, Entering how) {
  // Reads the depth that Nest maintains but does not raise it, so entering a group adds no level
  // by itself.
  if (state_->depth >= kMaxNesting) {
    fail_nesting(index);
    return {};
  }
  Scope inner = buffer_->enter(index, how);
  return ParseStream(*buffer_, inner, *state_);
}

void ParseStream::finish_group(const ParseStream& content) {
  // The earliest call wins, and inner groups finish before outer ones: if `[b c]` inside `( )`
  // leaves `c` and the parentheses then leave `d`, `c` is kept.
  if (!content.eof() && !state_->leftover) {
    state_->leftover = content.position();
    state_->leftover_delimiter = content.scope().delimiter;
  }
}

Diagnostic diagnostic_at_cursor(const ParseStream& s, TextView message) {
  if (s.eof()) return diagnostic_at(s.scope().span, Text(messages::kAtEndPrefix) + Text(message));
  return diagnostic_at(s.peek()->first_span(), Text(message));
}

void ParseStream::fail(TextView message) {
  if (!state_->error) state_->error.emplace(diagnostic_at_cursor(*this, message));
}

void ParseStream::fail_between(host::Span start, host::Span end, Text message) {
  if (!state_->error) state_->error.emplace(start, end, vornic::move(message));
}

void ParseStream::fail_nesting(TreeIndex index) {
  // Must run before fail_between, which fills in the error and would make this test false. With an
  // earlier refusal kept, the flag stays as it was.
  if (!state_->error) state_->past_limit = true;
  host::Span whole = (*buffer_)[index].span();
  fail_between(whole, whole, messages::nests_groups());
}

void ParseStream::fail_expected(const List<Text>& texts) {
  List<TextView> kept;
  for (const Text& t : texts) {
    if (t == messages::kGroupEnd) {
      // Left out at the top level and in an invisible group.
      if (scope_.delimiter != host::Delimiter::None) kept.push_back(messages::closing(scope_.delimiter));
    } else {
      kept.push_back(t);
    }
  }
  // Happens when the end of the group was the sole alternative and this scope has no closing
  // delimiter to name.
  if (kept.empty()) {
    if (eof()) {
      fail_between(scope_.span, scope_.span, Text(messages::kUnexpectedEnd));
    } else {
      host::Span whole = (*buffer_)[pos_].span();
      fail_between(whole, whole, Text(messages::kUnexpectedToken));
    }
    return;
  }
  Text message;
  if (kept.size() == 1) {
    message = messages::expected(kept[0]);
  } else if (kept.size() == 2) {
    message = messages::expected(Text(kept[0]) + " or " + Text(kept[1]));
  } else {
    message = messages::expected("one of: ");
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) message += ", ";
      message += kept[i];
    }
  }
  fail(message);
}

ParseStream::Nest::Nest(ParseStream& s) : state_(s.state_), ok_(state_->depth < kMaxNesting) {
  // Raised even when refused, because the destructor lowers it unconditionally.
  ++state_->depth;
  if (ok_) return;
  if (!state_->error) state_->past_limit = true;
  s.fail(messages::nests_syntax());
}

// Like the tests below, records its text only on a miss, so after a run of misses texts_ lists the
// alternatives in the order tried.
bool Lookahead::keyword(const char* word) {
  if (s_.peek_keyword(word)) return true;
  texts_.push_back(messages::quoted(word));
  return false;
}

bool Lookahead::punct(const char* chars) {
  if (s_.peek_punct(chars)) return true;
  texts_.push_back(messages::quoted(chars));
  return false;
}

bool Lookahead::ident() {
  if (s_.peek_ident()) return true;
  texts_.push_back(Text(messages::kIdentifier));
  return false;
}

bool Lookahead::lifetime() {
  if (s_.peek_lifetime()) return true;
  texts_.push_back(Text(messages::kLifetime));
  return false;
}

bool Lookahead::group(host::Delimiter delimiter) {
  if (s_.peek_group(delimiter)) return true;
  texts_.push_back(Text(messages::group_name(delimiter)));
  return false;
}

bool Lookahead::end() {
  if (s_.eof()) return true;
  // A placeholder: fail_expected swaps in the real closing delimiter of its stream's scope, or
  // drops it.
  texts_.push_back(Text(messages::kGroupEnd));
  return false;
}

namespace {

// The first tree at or after `pos` in `scope`, looking into invisible groups
// (up to kMaxNesting deep) and passing over empty ones. Sets `delimiter` to
// the scope holding it.
Optional<TreeIndex> first_leftover(TokenBuffer& buffer, Scope scope, TreeIndex pos, host::Delimiter& delimiter) {
  // The scopes of the invisible groups looked into, each with where it goes on.
  struct Outer {
    Scope scope;
    TreeIndex next;
  };
  List<Outer> outer;
  // `pos` must not lie past the end of `scope`, since only equality ends a scope.
  for (TreeIndex i = pos;;) {
    if (i == scope.end) {
      if (outer.empty()) return {};
      // Climbs back to where the enclosing scope goes on; both fields are read before the pop
      // destroys them.
      scope = outer.back().scope;
      i = outer.back().next;
      outer.pop_back();
      continue;
    }
    const host::Group* g = buffer[i].group();
    if (g == nullptr || g->delimiter != host::Delimiter::None || outer.size() >= kMaxNesting) {
      // The top level has no closing delimiter to report, whatever its scope says.
      delimiter = scope.top_level ? host::Delimiter::None : scope.delimiter;
      return i;
    }
    outer.push_back(Outer{scope, i.next()});
    scope = buffer.enter(i);
    i = scope.begin;
  }
}

}  // namespace

Optional<TreeIndex> invisible_past_limit(TokenBuffer& buffer, TreeIndex index) {
  const Scope inside = buffer.look_through(index);
  // look_through keeps going while a scope holds just one invisible group, so finding one still
  // here means that it stopped at the limit.
  if (inside.size() != 1) return {};
  const host::Group* g = buffer[inside.begin].group();
  if (g == nullptr || g->delimiter != host::Delimiter::None) return {};
  return inside.begin;
}

bool fail_on_leftover(ParseStream& top) {
  ParseState& st = top.state();
  Optional<TreeIndex> at = st.leftover;
  host::Delimiter delimiter = st.leftover_delimiter;
  // Searched only when no group recorded a leftover; it then overwrites the delimiter copied
  // above.
  if (!at) at = first_leftover(top.buffer(), top.scope(), top.position(), delimiter);
  if (!at) return false;
  Text message(messages::kUnexpectedToken);
  if (delimiter != host::Delimiter::None) message += ", " + messages::expected(messages::closing(delimiter));
  host::Span whole = top.buffer()[*at].span();
  top.fail_between(whole, whole, vornic::move(message));
  return true;
}

}  // namespace vornic::syntax
