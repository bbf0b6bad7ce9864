// One file of the compiler's bridge source, read as plain Rust or out of the
// HTML page rustdoc renders for it, and cut into tokens.
#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornic::bridge_gen {

// What the generator does not understand: it says so and writes nothing.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Token {
  enum class Kind { Word, Literal, Lifetime, Punct } kind;
  std::string text;
};

// A half-open range of token indices.
struct Range {
  std::size_t begin = 0, end = 0;
};

class RustSource {
 public:
  // Reads `dir/name`, or `dir/name.html` as rustdoc's source page.
  static RustSource load(const std::string& dir, const std::string& name);
  // For tests and snippets: tokens of plain text.
  static RustSource from_text(std::string name, std::string_view text);

  const std::string& name() const { return name_; }
  const std::vector<Token>& tokens() const { return tokens_; }
  Range all() const { return {0, tokens_.size()}; }
  const std::string& text(std::size_t i) const { return tokens_[i].text; }
  bool is(std::size_t i, std::string_view t) const { return i < tokens_.size() && tokens_[i].text == t; }

  // The first occurrence of `snippet`'s tokens within `in`, or npos.
  std::size_t find(std::string_view snippet, Range in, std::size_t from = 0) const;
  // The inside of the group opened at token `open` (a `(`, `[` or `{`).
  Range inside(std::size_t open) const;
  // The inside of the first group that opens after `snippet` within `in`;
  // refuses with `what` when there is none.
  Range group_after(std::string_view snippet, Range in, std::string_view what) const;
  // The index just past the group opened at `open`.
  std::size_t after_group(std::size_t open) const { return close_[open] + 1; }
  std::vector<Token> slice(Range r) const {
    return {tokens_.begin() + static_cast<std::ptrdiff_t>(r.begin),
            tokens_.begin() + static_cast<std::ptrdiff_t>(r.end)};
  }
  // Tokens of `r`, written compactly: a space only between two words
  // (`Vec<TokenTree<TokenStream,Span,Symbol>>`, `extern "C" fn(Buffer)`).
  std::string compact(Range r) const { return compact(slice(r)); }
  static std::string compact(const std::vector<Token>& tokens);
  // Renames a word everywhere (an alias for another name).
  void rename(std::string_view from, std::string_view to);

 private:
  // `pattern`: a snippet to look for, whose delimiters need not balance.
  RustSource(std::string name, std::string_view text, bool pattern = false);
  std::string name_;
  std::vector<Token> tokens_;
  std::vector<std::size_t> close_;  // for an opening delimiter: its closing one
};

}  // namespace vornic::bridge_gen
