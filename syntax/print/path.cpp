// Printing a path back with every pair of angle brackets in it, at any
// depth, holding its lifetimes first.
#include "syntax/print/path.hpp"

#include "syntax/print/punctuated.hpp"

namespace vornic::syntax {
namespace {

// The trees of `range` as written, but each list of generic arguments among
// them (one of `path`'s) with its lifetimes first, and its arguments printed
// the same way; a group is rebuilt around its content printed the same way.
// Each level here took the parse at least one level of its nesting, so
// deeper than that there are no lists left to reorder.
void print_reordered(TokenBuffer& buffer, TokenRange range, const WholePath& path, TokenSink& sink, int depth) {
  if (depth > kMaxNesting) {
    print_range(buffer, range, sink);
    return;
  }
  for (TreeIndex i = range.begin; i < range.end; ++i) {
    if (const AngleArgs* list = path.list_opened_at(i)) {
      sink.input(buffer, list->lt);
      auto print_arg = [&](const GenericArg& a, TokenSink& out) {
        print_reordered(buffer, a.range, path, out, depth + 1);
      };
      print_lifetimes_first(buffer, list->args, sink, host::Span::call_site(), print_arg);
      sink.input(buffer, list->gt);
      i = list->gt;
      continue;
    }
    const Entry& e = buffer[i];
    if (!e.taken_apart()) {
      sink.input(buffer, i);
      continue;
    }
    host::Span whole = e.span();
    sink.open_group(e.group()->delimiter, whole, whole, whole);
    print_reordered(buffer, TokenRange{e.child_begin, e.child_end}, path, sink, depth + 1);
    sink.close_group();
  }
}

}  // namespace

void print_type_path(PathValue& value, TokenSink& sink) {
  const Scope& all = value.trees.root();
  print_reordered(value.trees, TokenRange{all.begin, all.end}, value.node, sink, 0);
}

}  // namespace vornic::syntax
