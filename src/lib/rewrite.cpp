#include "src/lib/rewrite.hpp"

#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/tokens/encoded_trees.hpp"
#include "src/lib/messages.hpp"
#include "src/lib/refusal_output.hpp"
#include "syntax/parse/items/arg_list.hpp"
#include "syntax/parse/items/function_item.hpp"
#include "syntax/parse/items/path_from_string.hpp"
#include "syntax/parse/parse_all.hpp"
#include "syntax/print/compile_error.hpp"
#include "syntax/print/item.hpp"
#include "syntax/print/path.hpp"

namespace vornic::lib {
namespace {

using syntax::Argument;
using syntax::Diagnostic;
using syntax::TokenBuffer;
using syntax::TokenSink;

// `system`, in any ASCII case. Lower-casing by Unicode's mapping changes
// nothing here: no character outside ASCII lower-cases to a letter of
// "system", so any text with a non-ASCII character cannot match.
bool names_system(TextView printed) {
  constexpr TextView kSystem = "system";
  if (printed.size() != kSystem.size()) return false;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    char c = printed[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSystem[i]) return false;
  }
  return true;
}

// The plain string literal an argument's value is, if it is one.
const host::Literal* string_value(const TokenBuffer& buffer, const Argument& arg) {
  if (arg.tail != Argument::Tail::Value || !arg.literal) return nullptr;
  const host::Literal* lit = buffer[*arg.literal].literal();
  if (lit == nullptr || (lit->kind != host::LitKind::Str && lit->kind != host::LitKind::StrRaw)) return nullptr;
  return lit;
}

// The `system` path out of the arguments, none for the default: each
// argument in turn, the last one wins; any other argument, or a string that
// is not a path, is refused.
syntax::Refusable<Optional<syntax::PathValue>> examine_arguments(TokenBuffer& buffer,
                                                                 const syntax::ArgumentList& list) {
  Optional<syntax::PathValue> system;
  for (const Argument& arg : list.arguments) {
    auto unknown = [&] {
      return syntax::diagnostic_spanning([&](TokenSink& sink) { syntax::print_argument(buffer, arg, sink); },
                                         messages::kUnknownAttribute);
    };
    const host::Literal* lit = string_value(buffer, arg);
    if (lit == nullptr || arg.key.leading_colon || arg.key.segments.size() != 1) return unknown();
    const host::Ident* key = buffer[arg.key.segments[0]].ident();
    Text printed = key->raw ? "r#" : "";
    printed += key->sym.text();
    if (!names_system(printed)) return unknown();
    syntax::Refusable<syntax::PathValue> path = syntax::path_from_string_literal(*lit, messages::kExpectedPath);
    if (Diagnostic* refused = path.refusal()) return vornic::move(*refused);
    system = vornic::move(path.value());
  }
  return system;
}

// `#[::core::prelude::v1::test]`, every token at the call site.
void added_test_attribute(host::EncodedTrees& out, host::Span call) {
  host::EncodedTrees path;
  for (TextView segment : {"core", "prelude", "v1", "test"}) {
    path.puncts("::", call);
    path.ident(segment, call);
  }
  out.punct('#', host::Spacing::Alone, call);
  out.group(host::Delimiter::Bracket, vornic::move(path).finish(), call);
}

// `::vornic_rt::System`, made here rather than read from text by the
// compiler: its tokens take the call site, as the compiler's would.
void default_system(host::EncodedTrees& out, host::Span call) {
  out.puncts("::", call);
  out.ident("vornic_rt", call);
  out.puncts("::", call);
  out.ident("System", call);
}

// `{ <PATH>::new().block_on(async [move] BODY) }`, the added tokens at the
// call site; PATH is the `system` argument's, else the default. BODY is the
// function's own brace group, which becomes the `async` block's: its spans
// keep the user's edition and lints, so a one-line body `{ EXPR }` is no
// block inside a block, and braces the user adds inside it are still theirs.
// The function's new braces take the body's spans too: a function whose
// span the expansion's tokens end is the expansion's, and lints on the
// user's function (its documentation, its signature) would pass it over.
// `async` stays at the call site: an `async` block of the user's own would
// be linted as one (`{ fut.await }` as redundant), which an `async fn` is not.
void blocking_body(host::EncodedTrees& out, TokenBuffer& item, const syntax::FunctionItem& fn,
                   Optional<syntax::PathValue>& system, Flavor flavor, host::Span call) {
  const host::Group& braces = *item[fn.body.brace].group();
  const host::Span open = braces.open, close = braces.close, entire = braces.entire;
  host::EncodedTrees inner;
  inner.punct('<', host::Spacing::Alone, call);
  if (system) {
    syntax::EncodingSink sink(inner);
    syntax::print_type_path(*system, sink);
  } else {
    default_system(inner, call);
  }
  inner.punct('>', host::Spacing::Alone, call);
  inner.puncts("::", call);
  inner.ident("new", call);
  inner.group(host::Delimiter::Parenthesis, host::TokenStream(), call);
  inner.punct('.', host::Spacing::Alone, call);
  inner.ident("block_on", call);

  host::EncodedTrees future;
  future.ident("async", call);
  if (flavor == Flavor::Main) future.ident("move", call);
  {
    syntax::EncodingSink sink(future);
    syntax::print_block(item, fn.body, sink);
  }
  inner.group(host::Delimiter::Parenthesis, vornic::move(future).finish(), call);

  out.group(host::Delimiter::Brace, vornic::move(inner).finish(), open, close, entire);
}

}  // namespace

host::TokenStream rewrite_async_fn(host::TokenStream arguments, host::TokenStream item, Flavor flavor) {
  const host::Span call = host::Span::call_site();

  // The item itself is taken apart, not a copy: a refusal returns it as
  // received, made again of its trees.
  TokenBuffer item_trees(vornic::move(item), call);
  auto item_parse = syntax::parse_all(item_trees, syntax::parse_function_item);
  if (Diagnostic* refused = item_parse.refusal()) return append_compile_error(item_trees, vornic::move(*refused));
  syntax::FunctionItem& fn = item_parse.value();

  // A refused argument list returns the diagnostic alone: followed by the
  // argument tokens, it would stop the compiler at those tokens first.
  auto arg_parse = syntax::parse_all(vornic::move(arguments), call, syntax::parse_argument_list);
  if (Diagnostic* refused = arg_parse.refusal()) return compile_error_alone(vornic::move(*refused));
  TokenBuffer& arg_trees = arg_parse.value().trees;
  const syntax::ArgumentList& list = arg_parse.value().node;

  bool has_test_attribute = false;
  if (flavor == Flavor::Test) {
    for (const syntax::Attribute& attr : fn.attributes)
      if (syntax::attribute_is(item_trees, attr, "test")) has_test_attribute = true;
  }

  syntax::Signature& sig = fn.signature;
  if (!sig.async_kw) {
    syntax::TreeIndex fn_kw = sig.fn_kw;
    return compile_error_alone(
        syntax::diagnostic_spanning([&](TokenSink& sink) { sink.input(item_trees, fn_kw); }, messages::kMissingAsync));
  }

  host::EncodedTrees out;
  if (flavor == Flavor::Test && !has_test_attribute) added_test_attribute(out, call);

  auto examined = examine_arguments(arg_trees, list);
  if (Diagnostic* refused = examined.refusal()) return compile_error_alone(vornic::move(*refused));
  Optional<syntax::PathValue>& system = examined.value();  // none: the default

  sig.async_kw.reset();
  {
    syntax::EncodingSink sink(out);
    for (const syntax::Attribute& attr : fn.attributes) syntax::print_attribute(item_trees, attr, sink);
    syntax::print_visibility(item_trees, fn.visibility, sink);
    syntax::print_signature(item_trees, sig, sink);
  }
  blocking_body(out, item_trees, fn, system, flavor, call);
  return vornic::move(out).finish();
}

}  // namespace vornic::lib
