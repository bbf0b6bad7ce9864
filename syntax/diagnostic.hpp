// A refusal as a value: messages with the source range each concerns. It
// needs only the compiler's spans, so every room of syntax/ can make one;
// print/compile_error.hpp spans one over a node and renders it.
//
// How each layer says no, and why:
// - host/ fails: a failure answer from the compiler unwinds (host::Panic) to
//   the call's frame, which makes it the call's failure reply. It is never
//   the user's mistake, and nothing in between could do more than pass it
//   on. The one answer that refuses input, the compiler's reading of a text
//   (`TokenStream::from_str`), is a value: the stream or the compiler's text.
// - syntax/lex/ reads text, which has no spans yet: its refusals are byte
//   offsets with a message (`LexError`, `LiteralBodyError`).
// - syntax/parse/, inside one parse: a rule returns its node (a
//   Optional, or a bool beside an out-parameter) and records the
//   refusal in the parse's state. Only the first is kept, made where the
//   choice was taken (`Lookahead`), so a rule that fails deep down builds no
//   diagnostic for its callers to pass up or throw away.
// - Out of a parse, and above: `Refusable<T>`, the value or the refusal
//   (`parse_all`, a path read from a string, the examination of the
//   arguments). The first refusal ends the expansion and becomes its output.
#pragma once
#include "base/list.hpp"
#include "base/move.hpp"
#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/call/span.hpp"

namespace vornic::syntax {

struct DiagnosticMessage {
  Text message;
  host::Span start_span;
  host::Span end_span;
  // The thread that made it, as this_thread_mark() there. Not a
  // std::thread::id or pthread_t, whose headers every file that includes
  // this one would parse.
  const void* owner_thread;
};

// A mark of the calling thread, distinct from every other running thread's.
const void* this_thread_mark() noexcept;

// Holds at least one message; moved, never shared.
class Diagnostic {
 public:
  Diagnostic(host::Span start, host::Span end, Text message);
  const List<DiagnosticMessage>& messages() const noexcept { return messages_; }
  // Rendering handles any number of messages; nothing here makes more than
  // one, but tests combine them.
  void append(Diagnostic&& other);

 private:
  List<DiagnosticMessage> messages_;
};

Diagnostic diagnostic_at(host::Span span, Text message);
Diagnostic diagnostic_between(host::Span start, host::Span end, Text message);

// A value, or why there is none.
template <class T>
class Refusable {
 public:
  Refusable(T value) : value_(vornic::move(value)) {}
  Refusable(Diagnostic refusal) : refusal_(vornic::move(refusal)) {}

  // The refusal; null when there is a value.
  Diagnostic* refusal() noexcept { return value_ ? nullptr : &*refusal_; }
  const Diagnostic* refusal() const noexcept { return value_ ? nullptr : &*refusal_; }
  // The value, when there is no refusal.
  T& value() noexcept { return *value_; }
  const T& value() const noexcept { return *value_; }

 private:
  Optional<T> value_;
  Optional<Diagnostic> refusal_;
};

}  // namespace vornic::syntax
