/*
 * Turns source text into nested token trees, or into one error with its byte offset. After a UTF-8
 * check, run() calls step() until the input ends or a reader fails. step() picks a reader by the
 * next byte; the reader moves pos_ past what it took and pushes its trees into the innermost open
 * group on stack_. String and char literals have their bodies checked before finish_literal()
 * stores them, while numbers are checked in number() itself. Doc comments come out as attribute
 * trees.
 */
#include "syntax/lex/lexer.hpp"

#include <initializer_list>

#include "base/move.hpp"
#include "syntax/lex/string_escape.hpp"
#include "syntax/lex/unicode.hpp"
#include "syntax/lex/utf8.hpp"

namespace vornic::syntax {
namespace {

using host::Delimiter;
using host::LitKind;
using Kind = LexedTree::Kind;

// Returned by Lexer::char_at past the end of the input.
constexpr char32_t kEof = 0x110000;

// The test host keeps a copy of its own (tests/host/test_host.cpp), apart
// on purpose: it checks the punctuation the plug-in sends against it.
constexpr bool is_punct_char(char c) {
  // A `'` is not listed, because quote() makes that punct itself. So a punct directly before a `'`
  // is marked Alone.
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?': return true;
    default: return false;
  }
}

constexpr bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

constexpr bool is_hex_digit(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Pattern_White_Space.
constexpr bool is_whitespace(char32_t c) {
  // The range from tab to CR also covers line feed, vertical tab and form feed. step() handles the
  // ASCII ones in its switch, so only the others are recognized through this call.
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}

// `_` is not XID_Start, yet it may begin an identifier or be one.
bool is_id_start(char32_t c) { return c == '_' || is_xid_start(c); }

// Names that `r#` cannot make into an identifier or lifetime.
bool is_forbidden_raw(TextView name) {
  return name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self";
}

// Joins message parts (operator+ chains trip a GCC 12 -Wrestrict false alarm).
Text concat(std::initializer_list<TextView> parts) {
  Text out;
  for (const TextView p : parts) out += p;
  return out;
}

// Literal symbols read CR LF as LF, as the compiler normalizes line ends
// before lexing; a CR left in a symbol would be a bare CR to it.
Text normalize_newlines(TextView text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows, so "a\r\nb" shrinks from four bytes to three. Tree
    // offsets are kept apart from the text and still count the source's bytes.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

using host::Spacing;
enum class Raw : std::uint8_t { No, Yes };  // written `r#name`

// The range is passed in because a punct made for a doc comment covers the whole comment, not one
// byte.
LexedTree make_punct(char ch, Spacing spacing, std::size_t begin, std::size_t end) {
  LexedTree t;
  t.kind = Kind::Punct;
  t.ch = ch;
  t.joint = spacing == Spacing::Joint;
  t.begin = begin;
  t.end = end;
  return t;
}

// `name` comes without `r#`, while the range of a raw name includes it.
LexedTree make_ident(TextView name, Raw raw, std::size_t begin, std::size_t end) {
  LexedTree t;
  t.kind = Kind::Ident;
  t.text = Text(name);
  t.raw = raw == Raw::Yes;
  t.begin = begin;
  t.end = end;
  return t;
}

enum class Digits : std::uint8_t { Decimal, Hex };

// Serves one source text. Between steps pos_ is at a character boundary, and once run() has begun
// stack_ holds at least its root entry, which push() relies on.
class Lexer {
 public:
  explicit Lexer(TextView src) : src_(src) {}

  LexResult run() {
    LexResult result;
    // first_invalid gives the size when the whole text is valid. This has to come first, as the
    // later decoding assumes valid input.
    if (const std::size_t bad = utf8::first_invalid(src_); bad != src_.size()) {
      result.error = LexError{bad, "invalid UTF-8"};
      return result;
    }
    // Starting at 3 rather than trimming the text keeps offsets relative to the source as given.
    if (src_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // byte order mark
    // The root entry is no group; close() refuses to pop it.
    stack_.emplace_back();
    while (pos_ < src_.size() && step()) {
    }
    // A failed step may leave groups open too, so this applies only without an earlier error. The
    // innermost group is named: `([` reports offset 1.
    if (!error_ && stack_.size() > 1) fail(stack_.back().begin, "unclosed delimiter");
    if (error_) {
      result.error = vornic::move(error_);
      return result;
    }
    result.trees = vornic::move(stack_.front().children);
    return result;
  }

 private:
  TextView src_;
  std::size_t pos_ = 0;
  // stack_[0] collects the top-level trees; the rest are the open groups.
  List<LexedTree> stack_;
  Optional<LexError> error_;

  // Returns false so that a reader can end with `return fail(...)`, which stops the loop in run().
  // The first error is kept and later ones are dropped.
  bool fail(std::size_t at, Text message) {
    if (!error_) error_ = LexError{at, vornic::move(message)};
    return false;
  }
  // Sets the extra flag in LexError, which tells this refusal apart from those made by fail().
  bool fail_too_deep(std::size_t at) {
    if (!error_) error_ = LexError{at, "too deeply nested", true};
    return false;
  }

  // Gives NUL past the end, so readers can look ahead without a bounds check. They compare the
  // result only with other characters, so a real NUL in the source matches nothing either.
  char byte_at(std::size_t p) const { return p < src_.size() ? src_[p] : '\0'; }

  // The input is known to be valid UTF-8 here.
  char32_t char_at(std::size_t p) const { return p < src_.size() ? utf8::decode(src_, p).cp : kEof; }

  // Stays put at the end of the input, so repeated steps cannot run past it.
  std::size_t next_pos(std::size_t p) const { return p < src_.size() ? p + utf8::decode(src_, p).len : p; }

  void push(LexedTree t) { stack_.back().children.push_back(vornic::move(t)); }

  // Does not test the first character: the caller has already consumed and judged it.
  void eat_id_continue() {
    while (pos_ < src_.size()) {
      const utf8::Decoded d = utf8::decode(src_, pos_);
      if (!is_xid_continue(d.cp)) break;
      pos_ += d.len;
    }
  }

  // Must be called with input left. Each successful path advances pos_ by at least one byte, which
  // is what makes the loop in run() end.
  bool step() {
    const std::size_t start = pos_;
    const char b = src_[pos_];
    switch (b) {
      case ' ':
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r': ++pos_; return true;
      case '/':
        if (byte_at(pos_ + 1) == '/') return line_comment();
        if (byte_at(pos_ + 1) == '*') return block_comment();
        return punct();
      case '(': return open(Delimiter::Parenthesis);
      case '[': return open(Delimiter::Bracket);
      case '{': return open(Delimiter::Brace);
      case ')': return close(Delimiter::Parenthesis);
      case ']': return close(Delimiter::Bracket);
      case '}': return close(Delimiter::Brace);
      case '\'': return quote();
      case '"': return quoted_string(start, start + 1, LitKind::Str);
      case 'r':
      case 'b':
      case 'c': return prefixed();
      default: break;
    }
    if (is_digit(static_cast<unsigned char>(b))) return number();
    if (is_punct_char(b)) return punct();
    // What is left is a letter, `_`, a stray ASCII byte or the start of a longer character, so the
    // whole code point is decoded before it is classified.
    const char32_t c = char_at(pos_);
    if (is_id_start(c)) return ident();
    if (is_whitespace(c)) {
      pos_ = next_pos(pos_);
      return true;
    }
    return fail(start, "unknown start of token");
  }

  bool ident() {
    const std::size_t start = pos_;
    pos_ = next_pos(pos_);
    eat_id_continue();
    const TextView name = src_.substr(start, pos_ - start);
    const char next = byte_at(pos_);
    // The known prefixes were tried in prefixed() before coming here, so a name that touches `#`
    // or a quote is refused: `b#` and `c'x'` both end up here.
    if (next == '#' || next == '"' || next == '\'') {
      return fail(start, concat({"prefix `", name, "` is unknown"}));
    }
    push(make_ident(name, Raw::No, start, pos_));
    return true;
  }

  // Identifiers starting with r, b or c, which may instead begin a literal.
  bool prefixed() {
    const std::size_t start = pos_;
    const char c = src_[pos_];
    const char c1 = byte_at(pos_ + 1);
    const char c2 = byte_at(pos_ + 2);
    switch (c) {
      case 'r':
        // Tested before the raw string: `r#type` is an identifier, while `r#"a"#` has a quote in
        // third place and goes on to the next line.
        if (c1 == '#' && is_id_start(char_at(pos_ + 2))) return raw_ident();
        if (c1 == '#' || c1 == '"') return raw_string(start, start + 1, LitKind::StrRaw);
        break;
      case 'b':
        if (c1 == '\'') return char_literal(start, start + 2, LitKind::Byte);
        if (c1 == '"') return quoted_string(start, start + 2, LitKind::ByteStr);
        // The third character decides, so that `bread` stays an identifier.
        if (c1 == 'r' && (c2 == '"' || c2 == '#')) return raw_string(start, start + 2, LitKind::ByteStrRaw);
        break;
      default:  // 'c'
        if (c1 == '"') return quoted_string(start, start + 2, LitKind::CStr);
        if (c1 == 'r' && (c2 == '"' || c2 == '#')) return raw_string(start, start + 2, LitKind::CStrRaw);
        break;
    }
    return ident();
  }

  bool raw_ident() {
    const std::size_t start = pos_;
    // prefixed() has already seen `r#` and a character that can start a name, so two bytes are
    // skipped unchecked.
    pos_ += 2;
    const std::size_t name_start = pos_;
    pos_ = next_pos(pos_);
    eat_id_continue();
    const TextView name = src_.substr(name_start, pos_ - name_start);
    if (is_forbidden_raw(name)) return fail(start, concat({"`", name, "` cannot be a raw identifier"}));
    push(make_ident(name, Raw::Yes, start, pos_));
    return true;
  }

  // A literal whose text ends at pos_: reads its suffix and stores it.
  bool finish_literal(std::size_t start, LitKind kind, std::size_t sym_begin, std::size_t sym_end, std::size_t hashes) {
    LexedTree t;
    t.kind = Kind::Literal;
    t.lit_kind = kind;
    // raw_string() and doc_comment() refuse more than 255 hashes, so the count fits in the byte.
    t.hashes = static_cast<std::uint8_t>(hashes);
    // For strings and chars this range leaves out prefix, hashes and quotes; for numbers it is
    // everything before the suffix.
    t.text = normalize_newlines(src_.substr(sym_begin, sym_end - sym_begin));
    if (pos_ < src_.size() && is_id_start(char_at(pos_))) {
      const std::size_t suffix_start = pos_;
      pos_ = next_pos(pos_);
      eat_id_continue();
      TextView suffix = src_.substr(suffix_start, pos_ - suffix_start);
      if (suffix == "_") return fail(suffix_start, "underscore literal suffix is not allowed");
      t.suffix = Text(suffix);
    }
    t.begin = start;
    t.end = pos_;
    push(vornic::move(t));
    return true;
  }

  bool checked_literal(std::size_t start, LitKind kind, std::size_t sym_begin, std::size_t sym_end,
                       std::size_t hashes) {
    // The check counts from the start of the body, so its offset is added to sym_begin: a fault at
    // 2 in a body that begins at 11 is reported at 13.
    if (const auto err = check_literal_body(kind, src_.substr(sym_begin, sym_end - sym_begin))) {
      return fail(sym_begin + err->offset, err->message);
    }
    return finish_literal(start, kind, sym_begin, sym_end, hashes);
  }

  bool quoted_string(std::size_t start, std::size_t content, LitKind kind) {
    std::size_t i = content;
    for (;;) {
      if (i >= src_.size()) return fail(start, "unterminated double quote string");
      const char c = src_[i];
      if (c == '"') break;
      // Only these two escapes matter for finding the end; the others are left to the body check.
      // In `"a\"b"` the scan jumps from the backslash at 2 to 4 and stops at the quote at 5, so
      // the body is bytes 1 to 4.
      if (c == '\\' && (byte_at(i + 1) == '\\' || byte_at(i + 1) == '"')) {
        i += 2;
      } else {
        ++i;
      }
    }
    pos_ = i + 1;
    return checked_literal(start, kind, content, i, 0);
  }

  // `p` is at the first `#` or `"` after the prefix.
  bool raw_string(std::size_t start, std::size_t p, LitKind kind) {
    const std::size_t hash_start = p;
    while (byte_at(p) == '#') ++p;
    const std::size_t hashes = p - hash_start;
    if (hashes > 255) return fail(start, "too many `#` symbols: raw strings may be delimited by up to 255 `#`");
    if (byte_at(p) != '"') return fail(p, "found invalid character; only `#` is allowed in raw string delimitation");
    const std::size_t content = p + 1;
    std::size_t i = content;
    for (;;) {
      // A quote closes only if enough `#` follow it. In `r##"a"#b"##` the body starts at 4; the
      // quote at 5 has one `#`, so the search resumes at 7, and the quote at 8 has two, which
      // leaves pos_ at 11.
      const std::size_t q = src_.find('"', i);
      if (q == TextView::npos) return fail(start, "unterminated raw string");
      std::size_t k = 0;
      while (k < hashes && byte_at(q + 1 + k) == '#') ++k;
      if (k == hashes) {
        pos_ = q + 1 + hashes;
        return checked_literal(start, kind, content, q, hashes);
      }
      i = q + 1 + k;  // the k `#` after this quote cannot start a closing quote
    }
  }

  // A char or byte literal; `content` is just after the opening quote.
  bool char_literal(std::size_t start, std::size_t content, LitKind kind) {
    const char* unterminated = kind == LitKind::Byte ? "unterminated byte constant" : "unterminated character literal";
    std::size_t p = content;
    if (p < src_.size()) {
      const std::size_t p1 = next_pos(p);
      // One character followed by a quote is taken at once. This gives `'''` the body `'`, where
      // the loop below would stop at the first quote with an empty body. A backslash is left to
      // the loop, as the quote after it may be escaped.
      if (byte_at(p1) == '\'' && src_[p] != '\\') {
        pos_ = p1 + 1;
        return checked_literal(start, kind, p, p1, 0);
      }
    }
    for (;;) {
      if (p >= src_.size()) return fail(start, unterminated);
      const char c = src_[p];
      if (c == '\'') break;
      // Here and at a newline not followed by a quote the scan gives up, so a stray quote does not
      // swallow later text up to some distant one.
      if (c == '/') return fail(start, unterminated);
      if (c == '\n' && byte_at(p + 1) != '\'') return fail(start, unterminated);
      // Steps over the backslash, and the next line steps over what it escapes: in `'\''` the scan
      // goes from 1 to 3, the closing quote.
      if (c == '\\') p = next_pos(p);
      p = next_pos(p);
    }
    pos_ = p + 1;
    return checked_literal(start, kind, content, p, 0);
  }

  // A `'`: a lifetime, a label or a char literal.
  bool quote() {
    const std::size_t start = pos_;
    const std::size_t p = start + 1;
    if (p >= src_.size()) return fail(start, "unterminated character literal");
    const char32_t first = char_at(p);
    const std::size_t p1 = next_pos(p);
    const char32_t second = char_at(p1);
    // `'a'` and `'+'` are char literals. A leading digit without a quote right after it stays
    // here, so that `'1a` can be refused as a lifetime.
    if (second == '\'' || !(is_id_start(first) || is_digit(first))) {
      return char_literal(start, p, LitKind::Char);
    }
    if (first == 'r' && second == '#' && is_id_start(char_at(p1 + 1))) {
      const std::size_t name_start = p1 + 1;
      pos_ = next_pos(name_start);
      eat_id_continue();
      if (byte_at(pos_) == '\'') {
        // `'r#a'`: a char literal with too many characters, as for `'ab'`.
        ++pos_;
        return checked_literal(start, LitKind::Char, p, pos_ - 1, 0);
      }
      const TextView name = src_.substr(name_start, pos_ - name_start);
      if (is_forbidden_raw(name)) return fail(start, concat({"`", name, "` cannot be a raw lifetime"}));
      push(make_punct('\'', Spacing::Joint, start, p));
      push(make_ident(name, Raw::Yes, p, pos_));
      return true;
    }
    const bool starts_with_number = is_digit(first);
    pos_ = p1;
    eat_id_continue();
    if (byte_at(pos_) == '\'') {
      // `'ab'`: a char literal with too many characters; let the check say so.
      ++pos_;
      return checked_literal(start, LitKind::Char, p, pos_ - 1, 0);
    }
    const TextView name = src_.substr(p, pos_ - p);
    // Comes after the search for a closing quote, so `'12'` is judged as a char literal and only
    // an unclosed `'12` as a lifetime.
    if (starts_with_number) return fail(p, "lifetimes cannot start with a number");
    if (byte_at(pos_) == '#') return fail(start, concat({"prefix `'", name, "` is unknown"}));
    // A lifetime is two trees, a joint `'` and a name: `'a` at offset 5 gives a punct over 5 to 6
    // and an identifier over 6 to 7.
    push(make_punct('\'', Spacing::Joint, start, p));
    push(make_ident(name, Raw::No, p, pos_));
    return true;
  }

  // Underscores are consumed but do not count as digits, so `0x_` returns false and is refused.
  bool eat_digits(Digits digits) {
    bool any = false;
    for (;;) {
      const char c = byte_at(pos_);
      if (c == '_') {
        ++pos_;
      } else if (const auto u = static_cast<unsigned char>(c); digits == Digits::Hex ? is_hex_digit(u) : is_digit(u)) {
        any = true;
        ++pos_;
      } else {
        return any;
      }
    }
  }

  bool eat_exponent() {
    // The sign is optional but does not stand for a digit: `1e+` is refused, `1e+5` is not.
    if (byte_at(pos_) == '+' || byte_at(pos_) == '-') ++pos_;
    return eat_digits(Digits::Decimal);
  }

  bool number() {
    const std::size_t start = pos_;
    int base = 10;
    const char first = src_[pos_++];
    if (first == '0') {
      switch (byte_at(pos_)) {
        case 'b':
        case 'o':
        case 'x': {
          const char b = src_[pos_++];
          base = b == 'b' ? 2 : b == 'o' ? 8 : 16;
          // Binary and octal take any decimal digit here, so that a stray one
          // is reported as such rather than read as a suffix.
          if (!eat_digits(base == 16 ? Digits::Hex : Digits::Decimal))
            return fail(start, "no valid digits found for number");
          break;
        }
        // The result is ignored because the leading 0 is already a digit.
        default: eat_digits(Digits::Decimal); break;
      }
    } else {
      eat_digits(Digits::Decimal);
    }

    LitKind kind = LitKind::Integer;
    bool empty_exponent = false;
    const char c = byte_at(pos_);
    if (c == '.' && byte_at(pos_ + 1) != '.' && !is_id_start(char_at(pos_ + 1))) {
      // `1.` and `1.5` are floats; `1..2`, `1.foo` and `1.e3` are not.
      ++pos_;
      kind = LitKind::Float;
      if (is_digit(static_cast<unsigned char>(byte_at(pos_)))) {
        eat_digits(Digits::Decimal);
        if (byte_at(pos_) == 'e' || byte_at(pos_) == 'E') {
          ++pos_;
          empty_exponent = !eat_exponent();
        }
      }
    } else if (c == 'e' || c == 'E') {
      ++pos_;
      kind = LitKind::Float;
      empty_exponent = !eat_exponent();
    }

    if (kind == LitKind::Float) {
      if (empty_exponent) return fail(start, "expected at least one digit in exponent");
      // A hexadecimal number gets here only through a `.`, since its digits include `e`: `0x1e3`
      // is an integer and `0x1.5` is refused. `0b1e3` is refused as a binary float.
      if (base != 10) {
        const char* name = base == 16 ? "hexadecimal" : base == 8 ? "octal" : "binary";
        return fail(start, concat({name, " float literal is not supported"}));
      }
    } else if (base == 2 || base == 8) {
      // Starts after the two-byte prefix and points at the digit itself: in `0b102` the error is
      // at the number's start plus 4.
      for (std::size_t i = start + 2; i < pos_; ++i) {
        const char d = src_[i];
        if (d != '_' && d - '0' >= base) {
          return fail(i, concat({"invalid digit for a base ", base == 2 ? "2" : "8", " literal"}));
        }
      }
    }
    // The symbol starts at the number's first byte, so base prefix and underscores stay in the
    // text; `1u8` is stored as "1" with the suffix `u8`.
    return finish_literal(start, kind, start, pos_, 0);
  }

  bool punct() {
    const std::size_t start = pos_;
    const char c = src_[pos_];
    if (c == '#') {
      std::size_t j = pos_;
      while (byte_at(j) == '#') ++j;
      // The whole run of `#` is looked at from its first one, so `##"` is refused before any of
      // them becomes a punct.
      if (byte_at(j) == '"') return fail(start, "reserved guarded string literal");
    }
    const char next = byte_at(pos_ + 1);
    // A comment separates tokens, so in `+//x` the `+` is Alone even though a `/` follows, while
    // the `+` of `+=` is Joint.
    const bool starts_comment = next == '/' && (byte_at(pos_ + 2) == '/' || byte_at(pos_ + 2) == '*');
    push(make_punct(c, is_punct_char(next) && !starts_comment ? Spacing::Joint : Spacing::Alone, start, start + 1));
    ++pos_;
    return true;
  }

  bool open(Delimiter d) {
    // stack_.size() is the nesting level the new group gets.
    if (stack_.size() > kMaxGroupDepth) return fail_too_deep(pos_);
    // The group waits on stack_ and collects children; close() fills in close_begin and end.
    LexedTree g;
    g.kind = Kind::Group;
    g.delimiter = d;
    g.begin = pos_;
    ++pos_;
    stack_.push_back(vornic::move(g));
    return true;
  }

  bool close(Delimiter d) {
    if (stack_.size() == 1) return fail(pos_, "unexpected closing delimiter");
    if (stack_.back().delimiter != d) return fail(pos_, "mismatched closing delimiter");
    LexedTree g = vornic::move(stack_.back());
    // The group must be off the stack before push(), which adds to stack_.back() and so to the
    // parent.
    stack_.pop_back();
    g.close_begin = pos_;
    ++pos_;
    g.end = pos_;
    push(vornic::move(g));
    return true;
  }

  bool line_comment() {
    const std::size_t start = pos_;
    std::size_t end = src_.find('\n', start);
    if (end == TextView::npos) end = src_.size();
    // Stops at the newline, which step() skips as whitespace. Trimming a CR from `end` below does
    // not change this.
    pos_ = end;
    const char c2 = byte_at(start + 2);
    const bool inner = c2 == '!';
    // Three slashes make a doc comment, four or more a plain one.
    const bool outer = c2 == '/' && byte_at(start + 3) != '/';
    if (!inner && !outer) return true;
    // The CR is dropped only when a newline was found; at the end of the input it counts as a bare
    // CR and is refused.
    if (end < src_.size() && end > start + 3 && src_[end - 1] == '\r') --end;  // CR LF line end
    const TextView body = src_.substr(start + 3, end - (start + 3));
    if (const std::size_t cr = body.find('\r'); cr != TextView::npos) {
      return fail(start + 3 + cr, "bare CR not allowed in doc-comment");
    }
    return doc_comment(start, end, inner, body);
  }

  bool block_comment() {
    const std::size_t start = pos_;
    const char c2 = byte_at(start + 2);
    const char c3 = byte_at(start + 3);
    const bool inner = c2 == '!';
    const bool outer = c2 == '*' && c3 != '*' && c3 != '/';
    std::size_t i = start + 2;
    std::size_t depth = 1;
    while (i < src_.size()) {
      if (src_[i] == '/' && byte_at(i + 1) == '*') {
        ++depth;
        i += 2;
      } else if (src_[i] == '*' && byte_at(i + 1) == '/') {
        i += 2;
        if (--depth == 0) break;
      } else {
        ++i;
      }
    }
    if (depth != 0) return fail(start, "unterminated block comment");
    pos_ = i;
    if (!inner && !outer) return true;
    const TextView body = src_.substr(start + 3, i - 2 - (start + 3));
    for (std::size_t k = 0; k < body.size(); ++k) {
      if (body[k] == '\r' && (k + 1 >= body.size() || body[k + 1] != '\n')) {
        return fail(start + 3 + k, "bare CR not allowed in block doc-comment");
      }
    }
    return doc_comment(start, i, inner, body);
  }

  // `/// text` becomes `# [doc = r"text"]`, `//! text` becomes
  // `# ! [doc = r"text"]`, with enough hashes to quote the text.
  bool doc_comment(std::size_t start, std::size_t end, bool inner, TextView body) {
    std::size_t hashes = 0;
    std::size_t run = 0;  // 1 + the `#` count after the latest `"`, or 0
    for (const char c : body) {
      if (c == '"') {
        run = 1;
      } else if (c == '#' && run > 0) {
        ++run;
      } else {
        run = 0;
      }
      // The longest run sets the hash count: `a"#b` reaches 2 and needs `r##`, as a single `#`
      // would close the string at the inner quote. Text without quotes needs none.
      if (run > hashes) hashes = run;
    }
    if (hashes > 255) return fail(start, "doc comment needs too many `#` to quote");
    // The bracket group made here takes a nesting level as one from open() does, so a doc comment
    // inside the deepest allowed group is refused.
    if (stack_.size() > kMaxGroupDepth) return fail_too_deep(start);

    LexedTree lit;
    lit.kind = Kind::Literal;
    lit.lit_kind = LitKind::StrRaw;
    lit.hashes = static_cast<std::uint8_t>(hashes);
    lit.text = normalize_newlines(body);
    lit.begin = start;
    lit.end = end;

    LexedTree group;
    group.kind = Kind::Group;
    group.delimiter = Delimiter::Bracket;
    group.begin = start;
    group.end = end;
    // The source has no brackets here, so the closing one starts where the comment does, and each
    // tree carries the comment's range.
    group.close_begin = start;
    group.children.reserve(3);
    group.children.push_back(make_ident("doc", Raw::No, start, end));
    group.children.push_back(make_punct('=', Spacing::Alone, start, end));
    group.children.push_back(vornic::move(lit));

    push(make_punct('#', Spacing::Alone, start, end));
    if (inner) push(make_punct('!', Spacing::Alone, start, end));
    push(vornic::move(group));
    return true;
  }
};

}  // namespace

// Each call makes a new Lexer, because run() does not reset the position, stack or error.
LexResult lex(TextView source) { return Lexer(source).run(); }

}  // namespace vornic::syntax
