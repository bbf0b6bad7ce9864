// Printing a punctuated list with its lifetimes first, as generic parameters
// and arguments must stand.
#pragma once

#include "syntax/parse/punctuated.hpp"
#include "syntax/print/printer.hpp"

namespace vornic::syntax {

// The lifetimes first (elements whose `is_lifetime()` is true), then the
// rest, each in its order and each followed by the comma that followed it;
// a missing comma between two is made at `comma_span`. `print_value(value,
// sink)` prints one element.
template <class T, class PrintValue>
void print_lifetimes_first(TokenBuffer& buffer, const Punctuated<T>& list, TokenSink& sink, host::Span comma_span,
                           PrintValue&& print_value) {
  bool first = true;
  bool last_had_comma = false;
  auto print = [&](const typename Punctuated<T>::Pair& pair) {
    if (!first && !last_had_comma) sink.punct(',', host::Spacing::Alone, comma_span);
    print_value(pair.value, sink);
    if (pair.comma) sink.input(buffer, *pair.comma);
    last_had_comma = pair.comma.has_value();
    first = false;
  };
  for (const auto& pair : list)
    if (pair.value.is_lifetime()) print(pair);
  for (const auto& pair : list)
    if (!pair.value.is_lifetime()) print(pair);
}

}  // namespace vornic::syntax
