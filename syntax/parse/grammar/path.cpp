#include "syntax/parse/grammar/path.hpp"

#include "syntax/parse/grammar/rules.hpp"
#include "syntax/parse/messages.hpp"

namespace vornic::syntax {
namespace {

// What the word at the stream's position can be in a path.
enum class SegmentWord : std::uint8_t {
  None,      // no segment
  WithArgs,  // a segment that generic arguments may follow
  Bare,      // `self`, `super`, `crate`, `try`: never with generic arguments
};

// A path segment as the grammar has it, and `try` too, which a path read
// from a string may hold.
SegmentWord segment_word(const ParseStream& s) {
  TextView w = rules::ident_text(s, 0);
  if (w == "self" || w == "super" || w == "crate" || w == "try") return SegmentWord::Bare;
  return rules::peek_segment_ident(s, 0) ? SegmentWord::WithArgs : SegmentWord::None;
}

bool parse_segment(ParseStream& s, TypePath& path) {
  const SegmentWord word = segment_word(s);
  if (word == SegmentWord::None) {
    s.fail(messages::kExpectedIdentifier);
    return false;
  }
  PathSegment seg;
  seg.word = s.bump();
  if (word == SegmentWord::WithArgs &&
      (rules::peek_angle_open(s, 0) || (s.peek_punct("::") && rules::peek_angle_open(s, 2)))) {
    seg.args = parse_angle_args(s);
    if (!seg.args) return false;
  }
  path.segments.push_back(vornic::move(seg));
  return true;
}

}  // namespace

Optional<TypePath> parse_type_path(ParseStream& s) {
  TypePath path;
  if (s.peek_punct("::")) {
    path.leading_colon = s.position();
    s.eat_punct("::");
  }
  if (!parse_segment(s, path)) return {};
  while (s.peek_punct("::") && !s.peek_group(host::Delimiter::Parenthesis, 2)) {
    path.separators.push_back(s.position());
    s.eat_punct("::");
    if (!parse_segment(s, path)) return {};
  }
  return path;
}

}  // namespace vornic::syntax
