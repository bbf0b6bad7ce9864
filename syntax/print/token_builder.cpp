#include "syntax/print/token_builder.hpp"

namespace vornic::syntax {

void TokenBuilder::ident(std::string_view text, host::Span span) {
  bool raw = text.starts_with("r#");
  if (raw) text.remove_prefix(2);
  trees_.push_back(host::Ident{host::Symbol::intern(text), raw, span});
}

void TokenBuilder::punct(std::string_view chars, host::Span span) {
  for (std::size_t i = 0; i < chars.size(); ++i) punct_char(chars[i], i + 1 < chars.size(), span);
}

void TokenBuilder::punct_char(char ch, bool joint, host::Span span) {
  trees_.push_back(host::Punct{ch, joint, span});
}

void TokenBuilder::group(host::Delimiter delimiter, TokenBuilder&& content, host::Span span) {
  group(delimiter, std::move(content).finish(), span);
}

void TokenBuilder::group(host::Delimiter delimiter, host::TokenStream content, host::Span span) {
  trees_.push_back(host::Group{delimiter, std::move(content), span, span, span});
}

host::TokenStream TokenBuilder::finish() && {
  if (trees_.empty()) return {};
  return host::TokenStream::from_trees(std::move(trees_));
}

}  // namespace vornic::syntax
