/*
 * Runs a type-erased rule over the top scope with a fresh state, then returns the refusal that
 * state kept, or none on full success.
 */
#include "syntax/parse/parse_all.hpp"

#include "base/move.hpp"
#include "host/call/panic.hpp"

namespace vornic::syntax {

Optional<Diagnostic> refusal_reading_all(TokenBuffer& trees, FunctionRef<bool(ParseStream&)> read) {
  ParseState state;
  ParseStream s(trees, trees.root(), state);
  if (read(s) && !fail_on_leftover(s)) return {};
  if (!state.error) host::panic("a syntax rule failed without a refusal");
  return vornic::move(state.error);
}

}  // namespace vornic::syntax
