#include "syntax/parse/path.hpp"

#include <variant>

#include "host/panic.hpp"
#include "syntax/lex/lexer.hpp"
#include "syntax/lex/string_literal.hpp"
#include "syntax/parse/messages.hpp"

namespace vornic::syntax {
namespace {

// What the word at the stream's position can be in a path.
enum class SegmentWord : std::uint8_t {
  None,      // no segment
  WithArgs,  // a segment that generic arguments may follow
  Bare,      // `self`, `super`, `crate`, `try`: never with generic arguments
};

SegmentWord segment_word(const ParseStream& s) {
  const host::Ident* id = s.ident_at();
  if (id == nullptr) return SegmentWord::None;
  if (id->raw) return SegmentWord::WithArgs;
  std::string_view w = id->sym.text();
  if (w == "self" || w == "super" || w == "crate" || w == "try") return SegmentWord::Bare;
  return w == "Self" || !is_reserved_word(w) ? SegmentWord::WithArgs : SegmentWord::None;
}

// `<` opens generic arguments unless it begins `<=` or `<<=`.
bool at_angle_open(const ParseStream& s, std::uint32_t ahead) {
  if (!s.peek_punct("<", ahead)) return false;
  return !s.peek_punct("<=", ahead) && !s.peek_punct("<<=", ahead);
}

bool parse_segment(ParseStream& s, TypePath& path) {
  const SegmentWord word = segment_word(s);
  if (word == SegmentWord::None) {
    s.fail(messages::kExpectedIdentifier);
    return false;
  }
  PathSegment seg;
  seg.word = s.bump();
  if (word == SegmentWord::WithArgs && (at_angle_open(s, 0) || (s.peek_punct("::") && at_angle_open(s, 2)))) {
    seg.args = parse_angle_args(s);
    if (!seg.args) return false;
  }
  path.segments.push_back(std::move(seg));
  return true;
}

// The lists in the order of their `<` in the buffer. They were recorded as
// each closed, and a group's content sits after everything read before it was
// entered; each list goes to the place of its `<`, one pass over the places.
std::vector<AngleArgs> in_buffer_order(std::vector<AngleArgs> lists, std::uint32_t places) {
  constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::vector<std::uint32_t> list_at(places, kNone);
  for (std::uint32_t k = 0; k < lists.size(); ++k) list_at[lists[k].lt.value()] = k;
  std::vector<AngleArgs> ordered;
  ordered.reserve(lists.size());
  for (std::uint32_t k : list_at)
    if (k != kNone) ordered.push_back(std::move(lists[k]));
  return ordered;
}

// Why a text is not a path is reported only for nesting past the limit.
std::variant<PathValue, NotAPath> parse_whole_path(TokenBuffer trees) {
  bool past_limit = false;
  auto parsed = parse_all(std::move(trees), [&](ParseStream& s) -> std::optional<WholePath> {
    WholePath whole;
    s.state().angle_lists = &whole.argument_lists;
    std::optional<TypePath> path = parse_type_path(s);
    s.state().angle_lists = nullptr;
    past_limit = s.state().past_limit;
    if (!path) return std::nullopt;
    whole.path = std::move(*path);
    whole.argument_lists = in_buffer_order(std::move(whole.argument_lists), s.buffer().tree_count());
    return whole;
  });
  if (PathValue* path = std::get_if<PathValue>(&parsed)) return std::move(*path);
  if (past_limit) return NotAPath(std::move(std::get<Diagnostic>(parsed)));
  return NotAPath();
}

// Every tree, at any depth, takes `span`.
void respan_all(TokenBuffer& buffer, host::Span span) {
  std::vector<Scope> pending{buffer.root()};
  while (!pending.empty()) {
    Scope scope = pending.back();
    pending.pop_back();
    for (TreeIndex i = scope.begin; i < scope.end; ++i) {
      host::TokenTree& t = buffer[i].tree;
      if (host::Group* g = std::get_if<host::Group>(&t)) {
        g->open = g->close = g->entire = span;
        pending.push_back(buffer.enter(i));
      } else if (host::Ident* id = std::get_if<host::Ident>(&t)) {
        id->span = span;
      } else if (host::Punct* p = std::get_if<host::Punct>(&t)) {
        p->span = span;
      } else {
        std::get<host::Literal>(t).span = span;
      }
    }
  }
}

std::optional<host::TokenStream> compiler_tokens(std::string_view text) {
  std::variant<host::TokenStream, std::string> made = host::TokenStream::from_str(text);
  if (host::TokenStream* ts = std::get_if<host::TokenStream>(&made)) return std::move(*ts);
  return std::nullopt;
}

}  // namespace

std::optional<TypePath> parse_type_path(ParseStream& s) {
  TypePath path;
  if (s.peek_punct("::")) {
    path.leading_colon = s.position();
    s.eat_punct("::");
  }
  if (!parse_segment(s, path)) return std::nullopt;
  while (s.peek_punct("::") && !s.peek_group(host::Delimiter::Parenthesis, 2)) {
    path.separators.push_back(s.position());
    s.eat_punct("::");
    if (!parse_segment(s, path)) return std::nullopt;
  }
  return path;
}

std::variant<PathValue, NotAPath> path_from_string_literal(const host::Literal& literal) {
  std::optional<std::string> value = string_literal_value(literal);
  if (!value || literal.suffix) return NotAPath();
  // Only text that our own tokenizer accepts reaches the compiler's: its
  // reading of bad text could end the compilation.
  if (LexResult lexed = lex(*value); !lexed.ok()) {
    if (!lexed.error->too_deep) return NotAPath();
    return NotAPath(diagnostic_at(literal.span, messages::nests_groups()));
  }
  std::optional<host::TokenStream> tokens;
  try {
    tokens = compiler_tokens(*value);
  } catch (const host::Panic&) {
    // The compiler failed to read it: not a path either. A failure of any
    // later request is the call's, as everywhere else.
    return NotAPath();
  }
  if (!tokens) return NotAPath();
  TokenBuffer trees(std::move(*tokens), host::Span::call_site());
  respan_all(trees, literal.span);
  return parse_whole_path(std::move(trees));
}

}  // namespace vornic::syntax
