/*
 * Turns Rust text into a flat token list in which each opening delimiter knows the index of its
 * closing one, so bridge code can be searched by token sequence instead of by regular expression.
 * Loading takes plain text, or text recovered from an HTML page, and hands it to the constructor,
 * which does all the lexing and balance checks. Searches run their snippet through the same
 * constructor, so spacing and comments in either text do not affect a match. Input that cannot be
 * understood ends in a Refusal rather than a partial result.
 */
#include "tools/bridge_gen/rust_source.hpp"

#include <fstream>
#include <sstream>

namespace vornic::bridge_gen {
namespace {

// Returns false when the file cannot be opened, which load() uses to move on to the HTML page.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// The source text of a rustdoc source page: the code block with its line
// anchors dropped, every other tag removed and the entities decoded.
std::string source_of_page(const std::string& page, const std::string& path, const std::string& name) {
  // The page must name the wanted file, so a page for another file is refused before its code is
  // read.
  const std::string wanted = "Source of the Rust file `library/proc_macro/src/bridge/" + name + "`";
  if (page.find(wanted) == std::string::npos)
    throw Refusal(path + " is not rustdoc's page of library/proc_macro/src/bridge/" + name);
  const std::string open = "<pre class=\"rust\"><code>";
  std::size_t begin = page.find(open);
  // A missing opening tag passes npos on to `end`, so the one check below covers both tags.
  std::size_t end = begin == std::string::npos ? begin : page.find("</code></pre>", begin);
  if (end == std::string::npos) throw Refusal(path + ": no source code block in the page");
  std::string_view code(page.data() + begin + open.size(), end - begin - open.size());

  std::string out;
  std::size_t i = 0;
  while (i < code.size()) {
    char c = code[i];
    if (c == '<') {
      std::size_t close = code.find('>', i);
      if (close == std::string_view::npos) throw Refusal(path + ": unterminated tag");
      std::string_view tag = code.substr(i, close + 1 - i);
      i = close + 1;
      // A line number: `<a href=#12 id=12 data-nosnippet>12</a>`.
      if (tag.starts_with("<a ") && tag.find("data-nosnippet") != std::string_view::npos) {
        // The anchor's text goes too: a line number left in would become a literal token in the
        // Rust code.
        std::size_t end_a = code.find("</a>", i);
        if (end_a == std::string_view::npos) throw Refusal(path + ": unterminated line anchor");
        i = end_a + 4;
      }
      continue;
    }
    if (c == '&') {
      std::size_t semi = code.find(';', i);
      // A real `&` is escaped in the page, so one with no `;` within ten bytes is refused.
      if (semi == std::string_view::npos || semi - i > 10) throw Refusal(path + ": stray `&` in the page");
      std::string_view entity = code.substr(i + 1, semi - i - 1);
      i = semi + 1;
      // Decoded characters go straight to the output and are not scanned again: `&amp;lt;` gives
      // `&lt;`, not `<`.
      if (entity == "lt")
        out += '<';
      else if (entity == "gt")
        out += '>';
      else if (entity == "amp")
        out += '&';
      else if (entity == "quot")
        out += '"';
      else if (entity == "apos" || entity == "#39" || entity == "#x27")
        out += '\'';
      else
        throw Refusal(path + ": unknown entity &" + std::string(entity) + ";");
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as word characters, which keeps UTF-8 names whole. The parameter is
// unsigned because plain char may be negative there.
bool word_start(unsigned char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
bool word_char(unsigned char c) { return word_start(c) || digit(c); }

}  // namespace

RustSource RustSource::load(const std::string& dir, const std::string& name) {
  std::string text;
  std::string path = dir + "/" + name;
  if (read_file(path, text)) return RustSource(name, text);
  std::string page;
  if (read_file(path + ".html", page)) return RustSource(name, source_of_page(page, path + ".html", name));
  throw Refusal("no " + name + " (nor " + name + ".html) in " + dir);
}

RustSource RustSource::from_text(std::string name, std::string_view text) { return RustSource(std::move(name), text); }

// With `pattern` set, delimiters are neither matched nor checked, so a snippet such as `fn f(` is
// accepted, and its close_ entries all stay 0.
RustSource::RustSource(std::string name, std::string_view s, bool pattern) : name_(std::move(name)) {
  auto fail = [&](const char* what) { throw Refusal(name_ + ": " + what); };
  std::vector<std::size_t> open;
  std::size_t i = 0;
  const std::size_t n = s.size();
  // Reads past the end give 0, which lets the lookahead below go without bounds checks.
  auto at = [&](std::size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(s[k]) : 0; };
  // Returns the index just past the closing quote. A backslash skips two bytes, so `\"` does not
  // end the string.
  auto quoted = [&](std::size_t start, char quote) {
    std::size_t k = start;
    while (k < n && s[k] != quote) k += s[k] == '\\' ? 2 : 1;
    if (k >= n) fail("unterminated literal");
    return k + 1;
  };
  while (i < n) {
    unsigned char c = at(i);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && at(i + 1) == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && at(i + 1) == '*') {
      int depth = 0;
      do {
        if (at(i) == '/' && at(i + 1) == '*')
          ++depth, i += 2;
        else if (at(i) == '*' && at(i + 1) == '/')
          --depth, i += 2;
        else if (i < n)
          ++i;
        else
          fail("unterminated comment");
      } while (depth > 0);
      continue;
    }
    std::size_t start = i;
    Token::Kind kind = Token::Kind::Punct;
    // Raw strings: r"..", r#".."#, br"..", cr"..".
    std::size_t r = (c == 'b' || c == 'c') && at(i + 1) == 'r' ? i + 1 : c == 'r' ? i : n;
    // `r#` followed by a letter fails this test, so a raw identifier such as `r#type` is left to
    // the word branch.
    if (r < n && (at(r + 1) == '"' || (at(r + 1) == '#' && (at(r + 2) == '"' || at(r + 2) == '#')))) {
      std::size_t k = r + 1, hashes = 0;
      while (at(k) == '#') ++hashes, ++k;
      if (at(k) != '"') fail("malformed raw string");
      // The closing quote needs as many hashes as the opening: in `r##"a"#b"##` the inner `"#` is
      // content.
      std::string end = "\"" + std::string(hashes, '#');
      std::size_t close = s.find(end, k + 1);
      if (close == std::string_view::npos) fail("unterminated raw string");
      i = close + end.size();
      kind = Token::Kind::Literal;
    } else if (c == '"' || ((c == 'b' || c == 'c') && at(i + 1) == '"')) {
      i = quoted(c == '"' ? i + 1 : i + 2, '"');
      kind = Token::Kind::Literal;
    } else if (c == 'b' && at(i + 1) == '\'') {
      i = quoted(i + 2, '\'');
      kind = Token::Kind::Literal;
    } else if (c == '\'') {
      // A char literal ('x', '\n') or a lifetime ('a, '_ , 'static).
      if (at(i + 1) == '\\' || (at(i + 1) != 0 && at(i + 2) == '\'')) {
        // `'x'` has its closing quote two bytes on; `'static` does not and becomes a lifetime.
        i = quoted(i + 1, '\'');
        kind = Token::Kind::Literal;
      } else {
        ++i;
        while (word_char(at(i))) ++i;
        kind = Token::Kind::Lifetime;
      }
    } else if (digit(c)) {
      while (word_char(at(i))) ++i;
      // Digits take trailing word characters, so `0xffu8` is one token, but `1.5` is three.
      kind = Token::Kind::Literal;
    } else if (word_start(c)) {
      if (c == 'r' && at(i + 1) == '#' && word_start(at(i + 2))) i += 2;
      while (word_char(at(i))) ++i;
      kind = Token::Kind::Word;
    } else {
      // Punctuation is one byte per token: `::` and `->` are two each, and `>>` closes two generic
      // lists.
      ++i;
    }
    tokens_.push_back(Token{kind, std::string(s.substr(start, i - start))});
    // Grows in step with tokens_, so one index serves both. For `f(a)`, close_[1] becomes 3.
    close_.push_back(0);
    if (kind != Token::Kind::Punct || pattern) continue;
    if (c == '(' || c == '[' || c == '{') {
      open.push_back(tokens_.size() - 1);
    } else if (c == ')' || c == ']' || c == '}') {
      if (open.empty()) fail("unbalanced delimiters");
      char want = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (tokens_[open.back()].text[0] != want) fail("mismatched delimiters");
      close_[open.back()] = tokens_.size() - 1;
      open.pop_back();
    }
  }
  if (!open.empty()) fail("unclosed delimiter");
}

// Compares text only, not kind. A match must lie wholly inside `in`, and an empty snippet finds
// nothing.
std::size_t RustSource::find(std::string_view snippet, Range in, std::size_t from) const {
  RustSource pattern("snippet", snippet, true);
  const std::vector<Token>& p = pattern.tokens_;
  if (p.empty() || in.end < p.size()) return std::string::npos;
  for (std::size_t i = std::max(in.begin, from); i + p.size() <= in.end; ++i) {
    std::size_t k = 0;
    while (k < p.size() && tokens_[i + k].text == p[k].text) ++k;
    if (k == p.size()) return i;
  }
  return std::string::npos;
}

// `open` must be an opening delimiter; for other tokens close_ holds 0 and the range would be
// meaningless.
Range RustSource::inside(std::size_t open) const { return {open + 1, close_[open]}; }

Range RustSource::group_after(std::string_view snippet, Range in, std::string_view what) const {
  std::size_t at = find(snippet, in);
  if (at == std::string::npos) throw Refusal(name_ + ": no " + std::string(what));
  // The search starts after the snippet's last token, so a delimiter within the snippet is not the
  // group returned.
  std::size_t k = at + RustSource("snippet", snippet, true).tokens_.size();
  while (k < in.end) {
    const std::string& t = tokens_[k].text;
    if (tokens_[k].kind == Token::Kind::Punct && (t == "(" || t == "[" || t == "{")) return inside(k);
    // A `;` ends the item, so the search cannot run on into the next item's body.
    if (t == ";") break;
    ++k;
  }
  throw Refusal(name_ + ": " + std::string(what) + " has no body");
}

std::string RustSource::compact(const std::vector<Token>& tokens) {
  std::string out;
  bool last_word = false;
  for (const Token& t : tokens) {
    // Literals and lifetimes count as words here, so `&'a str` keeps its space while `a: u8`
    // becomes `a:u8`.
    bool word = t.kind != Token::Kind::Punct;
    if (word && last_word) out += ' ';
    out += t.text;
    last_word = word;
  }
  return out;
}

// Only whole word tokens change, not literals, and the token count stays the same, so close_
// remains valid.
void RustSource::rename(std::string_view from, std::string_view to) {
  for (Token& t : tokens_)
    if (t.kind == Token::Kind::Word && t.text == from) t.text = to;
}

}  // namespace vornic::bridge_gen
