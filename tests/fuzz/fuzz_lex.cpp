// libFuzzer target: the lexer alone. Trees it makes lie inside the text and
// in order, and printed back as source they lex to the same trees again; a
// text it refuses is refused at an offset inside the text, with a message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/lex/lexer.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/plugin_values.hpp"

namespace {

using vornic::host::Delimiter;
using vornic::syntax::LexedTree;
using Trees = vornic::List<LexedTree>;

[[noreturn]] void fail(const std::string& what, std::string_view text) {
  std::fprintf(stderr, "fuzz: %s\n  text: %.*s\n", what.c_str(), static_cast<int>(text.size()), text.data());
  std::abort();
}

// Source text of the trees: one space between trees, none after a joint
// punctuation character. Recursion follows the nesting, which the lexer bounds.
void print_into(std::string& out, const Trees& trees) {
  for (const LexedTree& t : trees) {
    switch (t.kind) {
      case LexedTree::Kind::Ident:
        if (t.raw) out += "r#";
        out += vornic::std_string(t.text);
        break;
      case LexedTree::Kind::Punct: out += t.ch; break;
      case LexedTree::Kind::Literal:
        out += vornic::testhost::literal_source(
            {t.lit_kind, t.hashes, vornic::std_string(t.text), vornic::std_string(t.suffix), 0});
        break;
      case LexedTree::Kind::Group: {
        static constexpr std::string_view kPairs[] = {"()", "{}", "[]", "  "};
        std::string_view pair = kPairs[static_cast<int>(t.delimiter)];
        out += pair[0];
        print_into(out, t.children);
        out += pair[1];
        break;
      }
    }
    if (!(t.kind == LexedTree::Kind::Punct && t.joint)) out += ' ';
  }
}

// Where each tree lies: inside its parent, after its elder sibling.
void check_ranges(const Trees& trees, std::size_t begin, std::size_t end, std::string_view text) {
  const LexedTree* elder = nullptr;
  for (const LexedTree& t : trees) {
    if (t.begin > t.end || t.end > end || t.begin < begin) fail("a tree lies outside its parent", text);
    // Tokens made from one doc comment all span the whole comment.
    bool same_comment = elder && elder->begin == t.begin && elder->end == t.end;
    if (elder && t.begin < elder->end && !same_comment) fail("a tree starts before its elder sibling ends", text);
    elder = &t;
    if (t.kind == LexedTree::Kind::Group) {
      bool from_doc = t.close_begin == t.begin;
      if (!from_doc && (t.close_begin < t.begin || t.close_begin >= t.end))
        fail("a group's closing delimiter lies outside it", text);
      check_ranges(t.children, from_doc ? t.begin : t.begin + 1, from_doc ? t.end : t.close_begin, text);
    }
  }
}

// A literal's symbol as it reads once printed as source and lexed again: a
// CR LF in it becomes LF, as in any source text.
std::string as_read_again(const LexedTree& t) {
  if (t.kind != LexedTree::Kind::Literal) return vornic::std_string(t.text);
  std::string out;
  for (std::size_t i = 0; i < t.text.size(); ++i)
    if (!(t.text[i] == '\r' && i + 1 < t.text.size() && t.text[i + 1] == '\n')) out += t.text[i];
  return out;
}

void compare(const Trees& a, const Trees& b, std::string_view text, const std::string& printed) {
  if (a.size() != b.size()) fail("printed and lexed again, the trees differ in number: " + printed, text);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const LexedTree& x = a[i];
    const LexedTree& y = b[i];
    bool same = x.kind == y.kind && as_read_again(x) == y.text && x.raw == y.raw && x.ch == y.ch &&
                x.joint == y.joint && x.delimiter == y.delimiter && x.lit_kind == y.lit_kind && x.hashes == y.hashes &&
                x.suffix == y.suffix;
    if (!same) fail("printed and lexed again, tree " + std::to_string(i) + " differs: " + printed, text);
    compare(x.children, y.children, text, printed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vornic::syntax::LexResult first = vornic::syntax::lex(text);
  if (!first.ok()) {
    if (first.error->offset > size || first.error->message.empty())
      fail("a refusal outside the text or without a message", text);
    if (!first.trees.empty()) fail("a refusal with trees", text);
    return 0;
  }
  check_ranges(first.trees, 0, size, text);
  std::string printed;
  print_into(printed, first.trees);
  vornic::syntax::LexResult second = vornic::syntax::lex(printed);
  if (!second.ok())
    fail("the printed trees do not lex (" + vornic::std_string(second.error->message) + "): " + printed, text);
  compare(first.trees, second.trees, text, printed);
  return 0;
}
