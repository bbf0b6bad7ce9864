/*
 * Reads a path of words joined by `::` into a SimplePath, with no generic arguments. The entry
 * point picks the stream, either the caller's or the inside of an invisible group, and one loop
 * then reads the segments, with PathWords deciding which words pass. Trees are recorded as they
 * are read, so a refusal can leave `out` partly filled.
 */
#include "syntax/parse/grammar/simple_path.hpp"

#include "syntax/parse/grammar/rules.hpp"
#include "syntax/parse/messages.hpp"

namespace vornic::syntax {
namespace {

bool at_segment(const ParseStream& s, PathWords words) {
  return words == PathWords::Any ? s.peek_ident() : rules::peek_segment_ident(s, 0);
}

// Refuses the tree where a key's segment should begin.
void fail_segment(ParseStream& s, PathWords words, bool first) {
  const host::Ident* id = s.ident_at();
  if (words == PathWords::Any || (first && id == nullptr)) {
    s.fail(messages::kExpectedIdentifier);
  } else if (first) {
    s.fail(messages::found_keyword(id->sym.text()));
  } else {
    s.fail(messages::kExpectedPathSegment);
  }
}

bool read_path(ParseStream& s, PathWords words, SimplePath& out) {
  // `unsafe` is reserved, so at_segment would refuse it; it stands alone, and a `::` after it is
  // left unread.
  if (words == PathWords::NotReserved && s.peek_keyword("unsafe")) {
    out.segments.push_back(s.bump());
    return true;
  }
  if (s.peek_punct("::")) {
    out.leading_colon = s.position();
    s.eat_punct("::");
  }
  for (bool first = true;; first = false) {
    if (!at_segment(s, words)) {
      fail_segment(s, words, first);
      return false;
    }
    out.segments.push_back(s.bump());
    if (!s.eat_punct("::")) return true;
  }
}

}  // namespace

bool parse_simple_path(ParseStream& s, PathWords words, SimplePath& out) {
  if (!s.peek_group(host::Delimiter::None)) return read_path(s, words, out);
  // The path is the fragment's content; the segments are recorded there.
  return parse_fragment(s, [&](ParseStream& inner) { return read_path(inner, words, out); });
}

}  // namespace vornic::syntax
