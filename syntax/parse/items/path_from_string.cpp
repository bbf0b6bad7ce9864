#include "syntax/parse/items/path_from_string.hpp"

#include "base/move.hpp"
#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/tokens/token_stream.hpp"
#include "syntax/lex/lexer.hpp"
#include "syntax/lex/string_literal.hpp"
#include "syntax/parse/messages.hpp"
#include "syntax/parse/token_buffer.hpp"

namespace vornic::syntax {
namespace {

// The place of each list's `<` among the buffer's trees: the printer meets
// the trees in order and asks each whether a list opens there.
List<std::uint32_t> lists_by_tree(const List<AngleArgs>& lists, std::uint32_t trees) {
  List<std::uint32_t> at(trees, WholePath::kNoList);
  for (std::uint32_t k = 0; k < lists.size(); ++k) at[lists[k].lt.value()] = k;
  return at;
}

// Why a text is not a path is told only for nesting past the limit.
Refusable<PathValue> parse_whole_path(TokenBuffer trees, host::Span at, TextView refusal) {
  bool past_limit = false;
  auto parsed = parse_all(vornic::move(trees), [&](ParseStream& s) -> Optional<WholePath> {
    WholePath whole;
    s.state().angle_lists = &whole.argument_lists;
    Optional<TypePath> path = parse_type_path(s);
    s.state().angle_lists = nullptr;
    past_limit = s.state().past_limit;
    if (!path) return {};
    whole.path = vornic::move(*path);
    whole.list_at = lists_by_tree(whole.argument_lists, s.buffer().tree_count());
    return whole;
  });
  if (!parsed.refusal() || past_limit) return parsed;
  return diagnostic_at(at, Text(refusal));
}

// Every tree, at any depth, takes `span`.
void respan_all(TokenBuffer& buffer, host::Span span) {
  List<Scope> pending{buffer.root()};
  while (!pending.empty()) {
    Scope scope = pending.back();
    pending.pop_back();
    for (TreeIndex i = scope.begin; i < scope.end; ++i) {
      host::TokenTree& t = buffer[i].tree;
      if (host::Group* g = t.group()) {
        g->open = g->close = g->entire = span;
        pending.push_back(buffer.enter(i));
      } else if (host::Ident* id = t.ident()) {
        id->span = span;
      } else if (host::Punct* p = t.punct()) {
        p->span = span;
      } else {
        t.literal()->span = span;
      }
    }
  }
}

}  // namespace

Refusable<PathValue> path_from_string_literal(const host::Literal& literal, TextView refusal) {
  auto not_a_path = [&] { return diagnostic_at(literal.span, Text(refusal)); };
  Optional<Text> value = string_literal_value(literal);
  if (!value || literal.suffix) return not_a_path();
  // Only text that our own tokenizer accepts reaches the compiler's: its
  // reading of bad text could end the compilation.
  if (LexResult lexed = lex(*value); !lexed.ok()) {
    if (!lexed.error->too_deep) return not_a_path();
    return diagnostic_at(literal.span, messages::nests_groups());
  }
  // The compiler's refusal of the text, or its failure to read it, makes no
  // path either; a failure of any later request is the call's.
  host::FromStr tokens = host::TokenStream::from_str(*value);
  if (!tokens.stream) return not_a_path();
  TokenBuffer trees(vornic::move(*tokens.stream), host::Span::call_site());
  respan_all(trees, literal.span);
  return parse_whole_path(vornic::move(trees), literal.span, refusal);
}

}  // namespace vornic::syntax
