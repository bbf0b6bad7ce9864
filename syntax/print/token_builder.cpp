/*
 * Collects trees in order and turns them into one stream at the end; a nested builder is finished
 * into its own stream before its group is added.
 */
#include "syntax/print/token_builder.hpp"

namespace vornic::syntax {

void TokenBuilder::ident(TextView text, host::Span span) {
  // The prefix becomes a flag and is not interned: "r#type" is stored as `type` with raw set.
  bool raw = text.starts_with("r#");
  if (raw) text.remove_prefix(2);
  trees_.push_back(host::Ident{host::Symbol::intern(text), raw, span});
}

void TokenBuilder::punct(char ch, host::Spacing spacing, host::Span span) {
  trees_.push_back(host::Punct{ch, spacing == host::Spacing::Joint, span});
}

void TokenBuilder::puncts(TextView chars, host::Span span) {
  // For "::" the first colon is joint and the second alone, so the last character does not join
  // whatever is printed next.
  for (std::size_t i = 0; i < chars.size(); ++i)
    punct(chars[i], i + 1 < chars.size() ? host::Spacing::Joint : host::Spacing::Alone, span);
}

void TokenBuilder::group(host::Delimiter delimiter, TokenBuilder&& content, host::Span span) {
  group(delimiter, vornic::move(content).finish(), span);
}

void TokenBuilder::group(host::Delimiter delimiter, host::TokenStream content, host::Span span) {
  trees_.push_back(host::Group{delimiter, vornic::move(content), span, span, span});
}

host::TokenStream TokenBuilder::finish() && {
  if (trees_.empty()) return {};
  return host::TokenStream::from_trees(vornic::move(trees_));
}

}  // namespace vornic::syntax
