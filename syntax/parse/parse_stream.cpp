#include "syntax/parse/parse_stream.hpp"

#include <algorithm>
#include <array>

namespace vornic::syntax {

const Entry* ParseStream::peek(std::uint32_t ahead) const {
  std::uint32_t i = pos_ + ahead;
  return i < scope_.end ? &(*buffer_)[i] : nullptr;
}

const host::Ident* ParseStream::ident_at(std::uint32_t ahead) const {
  const Entry* e = peek(ahead);
  return e != nullptr ? e->ident() : nullptr;
}

const host::Literal* ParseStream::literal_at(std::uint32_t ahead) const {
  if (peek(ahead) == nullptr) return nullptr;
  return buffer_->token(pos_ + ahead).literal();
}

bool ParseStream::peek_keyword(std::string_view word, std::uint32_t ahead) const {
  const host::Ident* id = ident_at(ahead);
  return id != nullptr && !id->raw && id->sym.text() == word;
}

bool ParseStream::peek_group(host::Delimiter delimiter, std::uint32_t ahead) const {
  const Entry* e = peek(ahead);
  const host::Group* g = e ? e->group() : nullptr;
  if (g == nullptr) return false;
  if (g->delimiter == delimiter) return true;
  if (delimiter != host::Delimiter::Brace || g->delimiter != host::Delimiter::None) return false;
  const host::Group* inner = buffer_->token(pos_ + ahead).group();
  return inner != nullptr && inner->delimiter == host::Delimiter::Brace;
}

bool ParseStream::peek_any_group(std::uint32_t ahead) const {
  const Entry* e = peek(ahead);
  return e != nullptr && e->is_group();
}

bool ParseStream::peek_punct(std::string_view chars, std::uint32_t ahead) const {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const Entry* e = peek(ahead + static_cast<std::uint32_t>(i));
    const host::Punct* p = e ? e->punct() : nullptr;
    if (p == nullptr || p->ch != chars[i]) return false;
    if (i + 1 < chars.size() && !p->joint) return false;
  }
  return !chars.empty();
}

namespace {

// A joint `'` and an identifier, the two trees of a lifetime, at `at`.
bool is_lifetime_at(const TokenBuffer& buffer, std::uint32_t at, std::uint32_t end) {
  if (at + 1 >= end) return false;
  const host::Punct* p = buffer[at].punct();
  return p != nullptr && p->ch == '\'' && p->joint && buffer[at + 1].ident() != nullptr;
}

}  // namespace

std::uint32_t ParseStream::lifetime_trees(std::uint32_t ahead) const {
  const Entry* e = peek(ahead);
  if (e == nullptr) return 0;
  if (e->punct() != nullptr) return is_lifetime_at(*buffer_, pos_ + ahead, scope_.end) ? 2 : 0;
  const host::Group* g = e->group();
  if (g == nullptr || g->delimiter != host::Delimiter::None) return 0;
  Scope inside = buffer_->look_through(pos_ + ahead);
  return inside.size() == 2 && is_lifetime_at(*buffer_, inside.begin, inside.end) ? 1 : 0;
}

bool ParseStream::eat_keyword(std::string_view word) {
  if (!peek_keyword(word)) return false;
  bump();
  return true;
}

bool ParseStream::eat_punct(std::string_view chars) {
  if (!peek_punct(chars)) return false;
  pos_ += static_cast<std::uint32_t>(chars.size());
  return true;
}

bool ParseStream::eat_lifetime() {
  std::uint32_t n = lifetime_trees();
  pos_ += n;
  return n != 0;
}

std::optional<std::uint32_t> ParseStream::expect_keyword(std::string_view word) {
  if (peek_keyword(word)) return bump();
  fail("expected `" + std::string(word) + "`");
  return std::nullopt;
}

std::optional<std::uint32_t> ParseStream::expect_punct(std::string_view chars) {
  if (peek_punct(chars)) {
    std::uint32_t first = pos_;
    pos_ += static_cast<std::uint32_t>(chars.size());
    return first;
  }
  fail_punct(chars);
  return std::nullopt;
}

void ParseStream::fail_punct(std::string_view chars) {
  // Never with the end-of-input prefix: at the end, the scope span.
  host::Span at = eof() ? scope_.span : (*buffer_)[pos_].first_span();
  fail_between(at, at, "expected `" + std::string(chars) + "`");
}

std::optional<std::uint32_t> ParseStream::expect_ident() {
  if (peek_ident()) return bump();
  fail("expected identifier");
  return std::nullopt;
}

std::optional<std::uint32_t> ParseStream::expect_group(host::Delimiter delimiter) {
  if (peek_group(delimiter)) {
    if (peek()->group()->delimiter == delimiter) return bump();
    return buffer_->look_through(bump()).begin;  // the block inside the fragment
  }
  fail("expected " + std::string(group_name(delimiter)));
  return std::nullopt;
}

std::optional<ParseStream> ParseStream::enter(std::uint32_t index, Entering how) {
  if (state_->depth >= kMaxNesting) {
    fail_nesting(index);
    return std::nullopt;
  }
  Scope inner = buffer_->enter(index, how);
  return ParseStream(*buffer_, inner, *state_);
}

void ParseStream::finish_group(const ParseStream& content) {
  if (!content.eof() && !state_->leftover) {
    state_->leftover = content.position();
    state_->leftover_delimiter = content.scope().delimiter;
  }
}

Diagnostic diagnostic_at_cursor(const ParseStream& s, std::string_view message) {
  if (s.eof()) return diagnostic_at(s.scope().span, "unexpected end of input, " + std::string(message));
  return diagnostic_at(s.peek()->first_span(), std::string(message));
}

void ParseStream::fail(std::string_view message) {
  if (!state_->error) state_->error.emplace(diagnostic_at_cursor(*this, message));
}

void ParseStream::fail_between(host::Span start, host::Span end, std::string message) {
  if (!state_->error) state_->error.emplace(start, end, std::move(message));
}

void ParseStream::fail_nesting(std::uint32_t index) {
  host::Span whole = (*buffer_)[index].span();
  fail_between(whole, whole, "this item nests groups more than " + std::to_string(kMaxNesting) + " levels deep");
}

void ParseStream::fail_expected(const std::vector<std::string>& texts) {
  std::vector<std::string_view> kept;
  for (const std::string& t : texts) {
    if (t == "`)`") {
      switch (scope_.delimiter) {
        case host::Delimiter::Parenthesis: kept.push_back("`)`"); break;
        case host::Delimiter::Brace: kept.push_back("`}`"); break;
        case host::Delimiter::Bracket: kept.push_back("`]`"); break;
        case host::Delimiter::None: break;  // the top level or an invisible group
      }
    } else {
      kept.push_back(t);
    }
  }
  if (kept.empty()) {
    if (eof()) {
      fail_between(scope_.span, scope_.span, "unexpected end of input");
    } else {
      host::Span whole = (*buffer_)[pos_].span();
      fail_between(whole, whole, "unexpected token");
    }
    return;
  }
  std::string message = "expected ";
  if (kept.size() == 1) {
    message += kept[0];
  } else if (kept.size() == 2) {
    message += std::string(kept[0]) + " or " + std::string(kept[1]);
  } else {
    message = "expected one of: ";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) message += ", ";
      message += kept[i];
    }
  }
  fail(message);
}

ParseStream::Nest::Nest(ParseStream& s) : state_(s.state_), ok_(state_->depth < kMaxNesting) {
  ++state_->depth;
  if (!ok_) s.fail("this item nests its syntax more than " + std::to_string(kMaxNesting) + " levels deep");
}

bool Lookahead::keyword(std::string_view word) {
  if (s_.peek_keyword(word)) return true;
  texts_.push_back("`" + std::string(word) + "`");
  return false;
}

bool Lookahead::punct(std::string_view chars) {
  if (s_.peek_punct(chars)) return true;
  texts_.push_back("`" + std::string(chars) + "`");
  return false;
}

bool Lookahead::ident() {
  if (s_.peek_ident()) return true;
  texts_.push_back("identifier");
  return false;
}

bool Lookahead::lifetime() {
  if (s_.peek_lifetime()) return true;
  texts_.push_back("lifetime");
  return false;
}

bool Lookahead::group(host::Delimiter delimiter) {
  if (s_.peek_group(delimiter)) return true;
  texts_.push_back(std::string(group_name(delimiter)));
  return false;
}

bool Lookahead::end() {
  if (s_.eof()) return true;
  texts_.push_back("`)`");
  return false;
}

namespace {

// The first tree at or after `pos` in `scope`, looking into invisible groups
// and passing over empty ones. Sets `delimiter` to the scope holding it.
std::optional<std::uint32_t> first_leftover(TokenBuffer& buffer, const Scope& scope, std::uint32_t pos,
                                            host::Delimiter& delimiter, int depth) {
  for (std::uint32_t i = pos; i < scope.end; ++i) {
    const host::Group* g = buffer[i].group();
    if (g == nullptr || g->delimiter != host::Delimiter::None || depth >= kMaxNesting) {
      delimiter = scope.top_level ? host::Delimiter::None : scope.delimiter;
      return i;
    }
    Scope inner = buffer.enter(i);
    if (auto found = first_leftover(buffer, inner, inner.begin, delimiter, depth + 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

bool fail_on_leftover(ParseStream& top) {
  ParseState& st = top.state();
  std::optional<std::uint32_t> at = st.leftover;
  host::Delimiter delimiter = st.leftover_delimiter;
  if (!at) at = first_leftover(top.buffer(), top.scope(), top.position(), delimiter, 0);
  if (!at) return false;
  std::string message = "unexpected token";
  switch (delimiter) {
    case host::Delimiter::Parenthesis: message += ", expected `)`"; break;
    case host::Delimiter::Brace: message += ", expected `}`"; break;
    case host::Delimiter::Bracket: message += ", expected `]`"; break;
    case host::Delimiter::None: break;
  }
  host::Span whole = top.buffer()[*at].span();
  top.fail_between(whole, whole, std::move(message));
  return true;
}

std::string_view group_name(host::Delimiter delimiter) {
  switch (delimiter) {
    case host::Delimiter::Parenthesis: return "parentheses";
    case host::Delimiter::Brace: return "curly braces";
    case host::Delimiter::Bracket: return "square brackets";
    case host::Delimiter::None: return "invisible group";
  }
  return "group";
}

bool is_reserved_word(std::string_view word) {
  static constexpr std::array<std::string_view, 52> kReserved = {
      "_",     "abstract", "as",     "async",  "await",   "become", "box",    "break",    "const",
      "continue", "crate", "do",     "dyn",    "else",    "enum",   "extern", "false",    "final",
      "fn",    "for",      "if",     "impl",   "in",      "let",    "loop",   "macro",    "match",
      "mod",   "move",     "mut",    "override", "priv",  "pub",    "ref",    "return",   "Self",
      "self",  "static",   "struct", "super",  "trait",   "true",   "try",    "type",     "typeof",
      "unsafe", "unsized", "use",    "virtual", "where",  "while",  "yield"};
  return std::find(kReserved.begin(), kReserved.end(), word) != kReserved.end();
}

}  // namespace vornic::syntax
