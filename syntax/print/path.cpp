// Printing a type path back, every pair of angle brackets with its lifetimes first.
#include "syntax/print/path.hpp"

namespace vornic::syntax {
namespace {

void print_path(TokenBuffer& buffer, const TypePath& path, TokenSink& sink);

// A type argument that is itself a path gets the same printing, so every
// pair of angle brackets in the path puts its lifetimes first.
void print_type_argument(TokenBuffer& buffer, TokenRange range, TokenSink& sink) {
  ParseState state;
  ParseStream s(buffer, Scope{range.begin, range.end, host::Span::call_site(), host::Delimiter::None, false}, state);
  std::optional<TypePath> nested = parse_type_path(s);
  if (nested && s.eof() && !state.error && !state.leftover) {
    print_path(buffer, *nested, sink);
  } else {
    print_range(buffer, range, sink);
  }
}

void print_path(TokenBuffer& buffer, const TypePath& path, TokenSink& sink) {
  if (path.leading_colon) {
    sink.input(buffer, *path.leading_colon);
    sink.input(buffer, *path.leading_colon + 1);
  }
  for (std::size_t i = 0; i < path.segments.size(); ++i) {
    if (i > 0) {
      sink.input(buffer, path.separators[i - 1]);
      sink.input(buffer, path.separators[i - 1] + 1);
    }
    const PathSegment& seg = path.segments[i];
    sink.input(buffer, seg.word);
    if (!seg.args) continue;
    const AngleArgs& args = *seg.args;
    if (args.colon2) {
      sink.input(buffer, *args.colon2);
      sink.input(buffer, *args.colon2 + 1);
    }
    sink.input(buffer, args.lt);
    std::vector<ListItem> items;
    items.reserve(args.args.size());
    for (const GenericArg& a : args.args) items.push_back(ListItem{a.lifetime, a.range, a.comma});
    print_lifetimes_first(buffer, items, sink, host::Span::call_site(),
                          [&](TokenRange r, TokenSink& out) { print_type_argument(buffer, r, out); });
    sink.input(buffer, args.gt);
  }
}

}  // namespace

void print_type_path(PathValue& value, TokenSink& sink) { print_path(value.trees, value.node, sink); }

}  // namespace vornic::syntax
