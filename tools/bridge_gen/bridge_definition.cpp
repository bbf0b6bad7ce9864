/*
 * Reads the Rust sources of the proc_macro bridge as tokens and draws from them a
 * BridgeDefinition: the methods with their tags, the order of arguments and the names of the
 * handle counters. What the client codes by hand, such as encodings and struct layouts, is not
 * derived but compared with the forms known here, and a mismatch throws Refusal.
 * read_bridge_definition loads the sources and runs the passes over them. read_methods has to come
 * first, since it sets def.grouped, by which read_request_form chooses what to look for. The last
 * two passes, read_encodings and read_call, check without adding to the definition.
 */
#include "tools/bridge_gen/bridge_definition.hpp"

#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

#include "tools/bridge_gen/rust_source.hpp"

namespace vornic::bridge_gen {
namespace {

constexpr std::size_t npos = std::string::npos;
using Forms = std::initializer_list<std::initializer_list<std::string_view>>;

// Being noreturn, it can end a function that returns a value, as in form_of, and code after a
// failed check can rely on the check having held.
[[noreturn]] void refuse(const RustSource& src, const std::string& what) { throw Refusal(src.name() + ": " + what); }

// Which of `forms` holds within `in`: every snippet of that form occurs.
// Refuses when none does.
std::size_t form_of(const RustSource& src, Range in, std::string_view what, Forms forms) {
  std::size_t index = 0;
  for (const auto& form : forms) {
    // The snippets of one form may occur in any order and anywhere in the range, but all must be
    // there. With forms {A, B} and {C}, a source that has A and C but not B gives index 1. The
    // first form that holds wins, so a looser form belongs after a stricter one.
    bool all = true;
    for (std::string_view snippet : form) all = all && src.find(snippet, in) != npos;
    if (all) return index;
    ++index;
  }
  refuse(src, std::string(what) + " is in none of the forms this generator knows");
}

// For callers to whom each accepted form means the same bytes: the index is dropped and what
// counts is that form_of throws when no form holds.
void require(const RustSource& src, Range in, std::string_view what, Forms forms) { form_of(src, in, what, forms); }

// Passes expected text through the same tokenizer and joining as the source, so that the two can
// be compared as strings however the text is spaced in this file.
std::string compact_text(std::string_view text) {
  RustSource s = RustSource::from_text("text", text);
  return s.compact(s.all());
}

// The range is the inside of the macro's braces: read_methods finds the `(` of the first rule's
// matcher right at its beginning.
Range macro_body(const RustSource& src, std::string_view name) {
  return src.group_after("macro_rules! " + std::string(name), src.all(), "macro `" + std::string(name) + "`");
}

void expect(const RustSource& src, std::size_t i, std::string_view text, std::string_view where) {
  if (!src.is(i, text)) refuse(src, std::string(where) + ": expected `" + std::string(text) + "`");
}

// The bounds check comes first because callers look ahead of the token they are at, which may be
// past the last one.
bool is_word(const RustSource& src, std::size_t i) {
  return i < src.tokens().size() && src.tokens()[i].kind == Token::Kind::Word;
}

bool opens_group(const RustSource& src, std::size_t i) { return src.is(i, "(") || src.is(i, "[") || src.is(i, "{"); }

// Splits `in` at the commas outside any group or angle brackets (an arrow's
// `>` closes nothing). Empty pieces (a trailing comma) are dropped.
std::vector<Range> split_commas(const RustSource& src, Range in) {
  std::vector<Range> out;
  // Depth of open `<`. Angle brackets are not groups to the tokenizer, so they are counted by
  // hand, while (), [] and {} are jumped over whole. In `a: Map<K, V>, b: T,` the depth is 1 at
  // the first comma, which is passed over, and 0 at the other two; the result is two pieces.
  int angles = 0;
  std::size_t start = in.begin, i = in.begin;
  while (i < in.end) {
    if (opens_group(src, i)) {
      i = src.after_group(i);
      continue;
    }
    // Taken before the `>` test below, which would otherwise count the arrow of a function type as
    // a closing bracket and bring the depth below zero.
    if (src.is(i, "-") && src.is(i + 1, ">")) {
      i += 2;
      continue;
    }
    if (src.is(i, "<")) ++angles;
    if (src.is(i, ">")) --angles;
    if (angles < 0) refuse(src, "unbalanced angle brackets");
    if (angles == 0 && src.is(i, ",")) {
      if (i > start) out.push_back({start, i});
      start = i + 1;
    }
    ++i;
  }
  // The last piece has no comma after it. After a trailing comma, start equals in.end and nothing
  // is added.
  if (in.end > start) out.push_back({start, in.end});
  return out;
}

// `[#[..]]* [pub[(..)]] name: Type` pieces of a struct body or a variant's
// fields, zero-sized markers left out.
std::vector<std::pair<std::string, std::string>> fields_of(const RustSource& src, Range in) {
  // A vector of pairs rather than a map, because the order of declaration matters: require_fields
  // compares by position and read_counters keeps the order of the counters.
  std::vector<std::pair<std::string, std::string>> out;
  for (Range f : split_commas(src, in)) {
    std::size_t i = f.begin;
    while (src.is(i, "#") && src.is(i + 1, "[")) i = src.after_group(i + 1);
    // Steps over `pub` and, where a group follows it as in `pub(super)`, over that group too.
    if (src.is(i, "pub")) i = src.is(i + 1, "(") ? src.after_group(i + 1) : i + 1;
    if (!is_word(src, i) || !src.is(i + 1, ":")) refuse(src, "a field that is not `name: Type`");
    std::string type = src.compact({i + 2, f.end});
    // The marker is recognised by how its type is spelled. Written with another path it would stay
    // in the list, and the comparison with the expected fields would then refuse it.
    if (type.starts_with("PhantomData<") || type.starts_with("marker::PhantomData<")) continue;
    out.emplace_back(src.text(i), type);
  }
  return out;
}

// Checks the fields of `struct name` (or its variant) against the ones
// expected, each with the types accepted for it.
void require_fields(
    const RustSource& src, Range body, std::string_view what,
    std::initializer_list<std::pair<std::string_view, std::initializer_list<std::string_view>>> expected) {
  auto fields = fields_of(src, body);
  // Comparing the counts first keeps fields[k] in bounds in the loop, which also stops at the
  // first field that differs.
  bool ok = fields.size() == expected.size();
  std::size_t k = 0;
  for (auto e = expected.begin(); ok && e != expected.end(); ++e, ++k) {
    ok = fields[k].first == e->first;
    bool type_ok = false;
    for (std::string_view t : e->second) type_ok = type_ok || fields[k].second == compact_text(t);
    ok = ok && type_ok;
  }
  // The message lists all the fields found, so that a changed struct can be read from the refusal
  // itself.
  if (!ok) {
    std::string got;
    for (auto& [name, type] : fields) got += (got.empty() ? "" : ", ") + name + ": " + type;
    refuse(src, "the fields of " + std::string(what) + " differ from what the client codes (found: " + got + ")");
  }
}

Range struct_body(const RustSource& src, std::string_view head) {
  return src.group_after(head, src.all(), "`" + std::string(head) + "`");
}

// ---- The method list ----------------------------------------------------------

// A type of with_api!, its macro variables replaced by the names they stand
// for (`$S::Span`, `$Span` -> `Span`; `$self` -> `self`).
std::string api_type(const RustSource& src, Range r, bool grouped) {
  // The result is built as tokens and joined at the end by the same compact as other types, so a
  // substituted name is spaced just as if it had stood in the source.
  std::vector<Token> out;
  for (std::size_t i = r.begin; i < r.end; ++i) {
    if (!src.is(i, "$")) {
      out.push_back(src.tokens()[i]);
      continue;
    }
    const std::string& var = src.text(i + 1);
    if (grouped && var == "S" && src.is(i + 2, ":") && src.is(i + 3, ":")) {
      // For `$S::Span` this moves from the `$` to the second colon; the loop's own step then lands
      // on `Span`, which is copied as an ordinary token.
      i += 3;
    } else if (grouped && var == "self") {
      out.push_back(Token{Token::Kind::Word, "self"});
      ++i;
    } else if (!grouped && (var == "TokenStream" || var == "Span" || var == "Symbol")) {
      out.push_back(Token{Token::Kind::Word, var});
      ++i;
    } else {
      // A variable that belongs to the other layout, or to neither, ends here, so no `$` is ever
      // left in a type.
      refuse(src, "with_api!: unknown macro variable `$" + var + "`");
    }
  }
  return RustSource::compact(out);
}

// `fn name(params) [-> T];` entries within `in`.
std::vector<Method> parse_fns(const RustSource& src, Range in, bool grouped) {
  std::vector<Method> out;
  std::size_t i = in.begin;
  while (i < in.end) {
    expect(src, i, "fn", "with_api!");
    if (!is_word(src, i + 1)) refuse(src, "with_api!: a method without a name");
    Method m;
    // Both names start out equal. For grouped methods read_methods replaces them with the
    // qualified and the flattened name.
    m.name = m.declared = src.text(i + 1);
    expect(src, i + 2, "(", "with_api!");
    for (Range p : split_commas(src, src.inside(i + 2))) {
      // A parameter may be named by a macro variable, as in `$self: T`; then the name is one token
      // further on. The name itself is not kept, just the type, which starts two tokens after it.
      std::size_t k = p.begin + (src.is(p.begin, "$") ? 1 : 0);
      if (!is_word(src, k) || !src.is(k + 1, ":")) refuse(src, "with_api!: a parameter that is not `name: Type`");
      m.params.push_back(api_type(src, {k + 2, p.end}, grouped));
    }
    i = src.after_group(i + 2);
    // A method without an arrow returns unit, and is recorded with that type written out.
    m.result = "()";
    if (src.is(i, "-") && src.is(i + 1, ">")) {
      // The result type runs up to the `;` that ends the entry. Groups are jumped over on the way,
      // so the `;` inside an array type such as `[u8; 4]` does not end it early.
      std::size_t start = i + 2;
      while (i < in.end && !src.is(i, ";")) i = opens_group(src, i) ? src.after_group(i) : i + 1;
      m.result = api_type(src, {start, i}, grouped);
    }
    expect(src, i, ";", "with_api!");
    ++i;
    out.push_back(std::move(m));
  }
  return out;
}

// The client's name of a method of a group: `TokenStream::clone` is `ts_clone`.
std::string flat_name(const std::string& group, const std::string& method) {
  // Functions of FreeFunctions keep their bare names. A group not listed here is not refused: its
  // own name becomes the prefix, so `Other::new` would be `Other_new`.
  static const std::map<std::string, std::string> prefixes = {
      {"FreeFunctions", ""}, {"TokenStream", "ts_"}, {"SourceFile", "source_file_"},
      {"Span", "span_"},     {"Symbol", "symbol_"},
  };
  auto it = prefixes.find(group);
  return it != prefixes.end() ? it->second + method : group + "_" + method;
}

// Takes with_api! apart as `(matcher) => { $m! { list } }` and refuses anything around that shape,
// since a second rule or extra tokens could carry methods that would go unseen. The tags are then
// the positions in the list.
void read_methods(const RustSource& mod, BridgeDefinition& def) {
  Range body = macro_body(mod, "with_api");
  std::size_t i = body.begin;
  expect(mod, i, "(", "with_api!");
  // The matcher tells the two layouts apart: one flat list of methods, or methods gathered under
  // the type they belong to. Its text must match exactly, since api_type depends on the names of
  // these variables.
  std::string matcher = mod.compact(mod.inside(i));
  if (matcher == "$m:ident,$TokenStream:path,$Span:path,$Symbol:path")
    def.grouped = false;
  else if (matcher == "$S:ident,$self:ident,$m:ident")
    def.grouped = true;
  else
    refuse(mod, "with_api!: unknown arguments (" + matcher + ")");
  i = mod.after_group(i);
  expect(mod, i, "=", "with_api!");
  expect(mod, i + 1, ">", "with_api!");
  expect(mod, i + 2, "{", "with_api!");
  Range expansion = mod.inside(i + 2);
  i = mod.after_group(i + 2);
  if (mod.is(i, ";")) ++i;
  // With the optional `;` passed, the macro body must end here.
  if (i != body.end) refuse(mod, "with_api! has more than one rule");
  std::size_t e = expansion.begin;
  // The tokens `$`, `m`, `!` and `{` stand at e to e + 3. The group that opens at e + 3, with a
  // `;` after it if there is one, has to reach the end of the expansion.
  if (!mod.is(e, "$") || !mod.is(e + 1, "m") || !mod.is(e + 2, "!") || !mod.is(e + 3, "{") ||
      mod.after_group(e + 3) + (mod.is(mod.after_group(e + 3), ";") ? 1 : 0) != expansion.end)
    refuse(mod, "with_api! does not expand to `$m! { ... }`");
  Range list = mod.inside(e + 3);

  if (!def.grouped) {
    def.methods = parse_fns(mod, list, false);
    // 256 methods still fit, with tags 0 to 255; for a 257th the cast below would wrap round to 0,
    // the tag of the first.
    if (def.methods.size() > 256) refuse(mod, "more than 256 methods for a one-byte tag");
    for (std::size_t k = 0; k < def.methods.size(); ++k) def.methods[k].tag = {static_cast<std::uint8_t>(k)};
    return;
  }
  // Index of the group, the first byte of the tag. It grows for a group without methods as well,
  // since such a group still takes up a place in the list.
  std::size_t g = 0;
  i = list.begin;
  while (i < list.end) {
    if (!is_word(mod, i) || !mod.is(i + 1, "{")) refuse(mod, "with_api!: expected `Group { ... }`");
    std::string group = mod.text(i);
    std::vector<Method> fns = parse_fns(mod, mod.inside(i + 1), true);
    if (g > 255 || fns.size() > 256) refuse(mod, "with_api!: too many groups or methods for a two-byte tag");
    for (std::size_t k = 0; k < fns.size(); ++k) {
      // Set before the name is flattened on the next line, because it is made from the name as
      // declared. The second method of the first group gets the tag {0, 1}.
      fns[k].declared = group + "::" + fns[k].name;
      fns[k].name = flat_name(group, fns[k].name);
      fns[k].tag = {static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(k)};
      def.methods.push_back(std::move(fns[k]));
    }
    i = mod.after_group(i + 1);
    if (mod.is(i, ",")) ++i;
    ++g;
  }
}

// ---- How a request is written -------------------------------------------------

void read_request_form(const RustSource& mod, const RustSource& client, BridgeDefinition& def) {
  // Checks that the macros which write the tag and the arguments do so as the client will: the tag
  // first, then the arguments, first to last in the flat layout and last to first in the grouped
  // one.
  Range tags = macro_body(mod, "declare_tags");
  Range side = macro_body(client, "define_client_side");
  // Shared by both layouts: the cached buffer is taken and cleared, sent, and given back once the
  // reply has been decoded from it. A reply that holds a panic is raised again on the client's
  // side.
  const std::string_view common[] = {
      "let mut buf = bridge.cached_buffer.take(); buf.clear();",
      "buf = bridge.dispatch.call(buf); let r = Result::<_, PanicMessage>::decode(&mut &buf[..], &mut ()); "
      "bridge.cached_buffer = buf; r.unwrap_or_else(|e| panic::resume_unwind(e.into()))",
  };
  for (std::string_view snippet : common)
    if (client.find(snippet, side) == npos)
      refuse(client, "define_client_side! does not send requests as this generator knows");
  if (!def.grouped) {
    // One enum over all the methods, encoded by its variant, is what makes the flat tag a single
    // byte equal to the method's position.
    require(mod, tags, "declare_tags!",
            {{"pub(super) enum ApiTags { $($method),* } rpc_encode_decode!(enum ApiTags { $($method),* });"}});
    require(mod, mod.all(), "the tag declaration", {{"with_api!(declare_tags, __, __, __);"}});
    require(client, side, "define_client_side!",
            {{"buf.clear(); ApiTags::$method.encode(&mut buf, &mut ()); $($arg.encode(&mut buf, &mut ());)* "
              "buf = bridge.dispatch.call(buf);"}});
    require(client, client.all(), "the client methods",
            {{"with_api!(define_client_side, TokenStream, Span, Symbol);"}});
    def.arguments_reversed = false;
    return;
  }
  // Two nested enums: Method picks the group and its payload picks the method, each written as one
  // byte. This is the order of the two bytes that read_methods puts in a tag.
  require(mod, tags, "declare_tags!",
          {{"pub(super) enum $name { $($method),* } rpc_encode_decode!(enum $name { $($method),* });",
            "pub(super) enum Method { $($name($name)),* } rpc_encode_decode!(enum Method { $($name(m)),* });"}});
  require(mod, mod.all(), "the tag declaration", {{"with_api!(self, self, declare_tags);"}});
  require(client, side, "define_client_side!",
          {{"buf.clear(); api_tags::Method::$name(api_tags::$name::$method).encode(&mut buf, &mut ()); "
            "reverse_encode!(buf; $($arg),*); buf = bridge.dispatch.call(buf);"}});
  require(client, client.all(), "the client methods", {{"with_api!(self, self, define_client_side);"}});
  // The whole macro is compared, not searched for snippets, because its meaning lies in the order
  // of its two steps: it recurses on the rest before it encodes the first. Arguments a, b, c are
  // thus written as c, b, a.
  Range reverse = macro_body(mod, "reverse_encode");
  if (mod.compact(reverse) !=
      compact_text("($writer:ident;) => {}; ($writer:ident; $first:ident $(, $rest:ident)*) => { "
                   "reverse_encode!($writer; $($rest),*); $first.encode(&mut $writer, &mut ()); }"))
    refuse(mod, "reverse_encode! is not the last-to-first encoding this generator knows");
  def.arguments_reversed = true;
}

// ---- The handle-counter record ------------------------------------------------

void read_counters(const RustSource& mod, const RustSource& client, BridgeDefinition& def) {
  // The record is either written out as a struct or generated by a macro from a list of types.
  // Both branches collect the names in the order of the fields, which repr(C) makes the order in
  // memory.
  if (client.find("#[repr(C)] pub(super) struct HandleCounters {", client.all()) != npos) {
    for (auto& [name, type] : fields_of(client, struct_body(client, "pub(super) struct HandleCounters"))) {
      // The counters are recorded by name alone, so a field of another type or width could not be
      // expressed and is refused.
      if (type != "AtomicU32") refuse(client, "HandleCounters: a counter that is not an AtomicU32");
      def.counters.push_back(name);
    }
  } else {
    Range handles = macro_body(client, "define_client_handles");
    // The generated struct puts the owned types before the interned ones, as the list itself does,
    // so reading that list from front to back gives the order of the fields.
    require(client, handles, "define_client_handles!",
            {{"('owned: $($oty:ident,)* 'interned: $($ity:ident,)*)",
              "#[repr(C)] #[allow(non_snake_case)] pub(super) struct HandleCounters { $(pub(super) $oty: AtomicU32,)* "
              "$(pub(super) $ity: AtomicU32,)* }"}});
    require(client, client.all(), "the client handles", {{"with_api_handle_types!(define_client_handles);"}});
    Range types = macro_body(mod, "with_api_handle_types");
    // The match starts at the `$`, so the brace is at + 3, the label `'owned` at + 4 and its colon
    // at + 5.
    std::size_t at = mod.find("$m! {", types);
    if (at == npos || !mod.is(at + 4, "'owned") || !mod.is(at + 5, ":"))
      refuse(mod, "with_api_handle_types! does not list `'owned:` types");
    Range list = mod.inside(at + 3);
    // Starts two tokens in, past `'owned` and its colon. Commas are skipped, and so is the
    // `'interned` label with its colon; each other token must be a type name.
    for (std::size_t i = list.begin + 2; i < list.end; ++i) {
      if (mod.is(i, ",")) continue;
      if (mod.is(i, "'interned") && mod.is(i + 1, ":")) {
        ++i;
        continue;
      }
      if (!is_word(mod, i)) refuse(mod, "with_api_handle_types!: unexpected `" + mod.text(i) + "`");
      def.counters.push_back(mod.text(i));
    }
  }
  if (def.counters.empty()) refuse(client, "HandleCounters has no counters");
}

// ---- Encodings ------------------------------------------------------------------

// `name { a, b(x), c }` of every rpc_encode_decode!/compound_traits! use.
std::map<std::string, std::string> encoded_types(const RustSource& mod) {
  // Reduces each encoded type to a comparable text: the name of each field or variant, with `(_)`
  // for a payload. `enum Option<T> { Some(t), None, }` becomes `Some(_),None`. If a type is
  // encoded more than once, the last one read is kept.
  std::map<std::string, std::string> out;
  for (std::string_view macro : {"rpc_encode_decode!(", "compound_traits!("}) {
    std::size_t at = 0;
    while ((at = mod.find(macro, mod.all(), at)) != npos) {
      // The macro's name, its `!` and its `(` are three tokens, so the group opens at + 2.
      Range r = mod.inside(at + 2);
      at = r.end;
      // Scalar uses such as `rpc_encode_decode!(le u32)` have no list of fields or variants and
      // are passed over here; read_encodings checks those it needs by snippet.
      if (!mod.is(r.begin, "enum") && !mod.is(r.begin, "struct")) continue;
      std::string name = mod.text(r.begin + 1);
      // Generic parameters may stand between the name and the body, so this moves on to the first
      // `{`.
      std::size_t i = r.begin + 2;
      while (i < r.end && !mod.is(i, "{")) ++i;
      if (i == r.end) refuse(mod, "an encoding of " + name + " without a body");
      std::string shape;
      for (Range piece : split_commas(mod, mod.inside(i))) {
        shape += (shape.empty() ? "" : ",") + mod.text(piece.begin);
        // Just the presence of a payload is noted, not its type or the name bound to it. Where the
        // type matters it is checked apart, as for LitKind.
        if (piece.end - piece.begin > 1) shape += "(_)";
      }
      out[name] = shape;
    }
  }
  return out;
}

// Nothing here is stored: the client's encoders are written for exactly these shapes, so a
// difference must stop the generator rather than yield a client that sends wrong bytes.
void read_encodings(const RustSource& mod, const RustSource& client, const RustSource& rpc, const RustSource& handle,
                    const RustSource& symbol) {
  // Variant tags are indices in these lists; fields travel in this order.
  static const std::pair<std::string_view, std::string_view> kEncoded[] = {
      {"Option", "Some(_),None"},
      {"Result", "Ok(_),Err(_)"},
      {"Delimiter", "Parenthesis,Brace,Bracket,None"},
      {"LitKind", "Byte,Char,Integer,Float,Str,StrRaw(_),ByteStr,ByteStrRaw(_),CStr,CStrRaw(_),ErrWithGuar"},
      {"TokenTree", "Group(_),Punct(_),Ident(_),Literal(_)"},
      {"DelimSpan", "open,close,entire"},
      {"Group", "delimiter,stream,span"},
      {"Punct", "ch,joint,span"},
      {"Ident", "sym,is_raw,span"},
      {"Literal", "kind,symbol,suffix,span"},
      {"ExpnGlobals", "def_site,call_site,mixed_site"},
  };
  std::map<std::string, std::string> found = encoded_types(mod);
  // The lists are compared as whole strings, so a reordering is refused as surely as a new name.
  // For Delimiter the order fixes Parenthesis as 0, Brace as 1, Bracket as 2 and None as 3.
  // Encoded types that are not listed above are ignored.
  for (auto [name, shape] : kEncoded) {
    auto it = found.find(std::string(name));
    if (it == found.end()) refuse(mod, "no encoding of " + std::string(name));
    if (it->second != shape)
      refuse(mod,
             "the encoding of " + std::string(name) + " is {" + it->second + "}, not {" + std::string(shape) + "}");
  }
  // The shapes above give names and order but no types. The struct declarations supply these, so
  // that a field that keeps its name but changes its width is noticed too.
  require_fields(mod, struct_body(mod, "pub struct DelimSpan"), "DelimSpan",
                 {{"open", {"Span"}}, {"close", {"Span"}}, {"entire", {"Span"}}});
  require_fields(mod, struct_body(mod, "pub struct Group"), "Group",
                 {{"delimiter", {"Delimiter"}}, {"stream", {"Option<TokenStream>"}}, {"span", {"DelimSpan<Span>"}}});
  require_fields(mod, struct_body(mod, "pub struct Punct"), "Punct",
                 {{"ch", {"u8"}}, {"joint", {"bool"}}, {"span", {"Span"}}});
  require_fields(mod, struct_body(mod, "pub struct Ident"), "Ident",
                 {{"sym", {"Symbol"}}, {"is_raw", {"bool"}}, {"span", {"Span"}}});
  require_fields(mod, struct_body(mod, "pub struct Literal"), "Literal",
                 {{"kind", {"LitKind"}}, {"symbol", {"Symbol"}}, {"suffix", {"Option<Symbol>"}}, {"span", {"Span"}}});
  require_fields(mod, struct_body(mod, "pub struct ExpnGlobals"), "ExpnGlobals",
                 {{"def_site", {"Span"}}, {"call_site", {"Span"}}, {"mixed_site", {"Span"}}});
  // The shape shows just `StrRaw(_)`; this makes sure that the payload of each raw kind is a
  // single byte.
  require(mod, struct_body(mod, "pub enum LitKind"), "LitKind", {{"StrRaw(u8),", "ByteStrRaw(u8),", "CStrRaw(u8),"}});

  // Handles are non-zero u32s; a stream by value or by reference, and a span,
  // travel as their handle.
  require(handle, handle.all(), "Handle", {{"pub(super) type Handle = NonZero<u32>;"}});
  require(client, client.all(), "the handle encodings",
          {{"mem::ManuallyDrop::new(self).handle.encode(w, s);", "self.handle.encode(w, s);",
            "handle: handle::Handle::decode(r, s)"}});
  // A symbol travels as its text, not as a handle: it is encoded through its string and decoded
  // from a &str.
  require(symbol, symbol.all(), "the symbol encoding",
          {{"impl<S> Encode<S> for Symbol { fn encode(self, w: &mut Buffer, s: &mut S) { self.with(|sym| sym.encode(w, "
            "s)) } }",
            "Symbol::new(<&str>::decode(r, s))"}});

  // Scalars little-endian, a bool as a byte, strings and vectors with a
  // usize length, a panic message as Option<&str>, enum tags as one byte.
  require(rpc, rpc.all(), "the scalar encodings",
          {{"w.extend_from_array(&self.to_le_bytes());", "rpc_encode_decode!(le u32);", "rpc_encode_decode!(le usize);",
            "impl<S> Encode<S> for u8 { fn encode(self, w: &mut Buffer, _: &mut S) { w.push(self); } }",
            "impl<S> Encode<S> for bool { fn encode(self, w: &mut Buffer, s: &mut S) { (self as u8).encode(w, s); } }",
            "impl<S> Encode<S> for NonZero<u32> { fn encode(self, w: &mut Buffer, s: &mut S) { self.get().encode(w, "
            "s); } }",
            "impl<S> Encode<S> for () { fn encode(self, _: &mut Buffer, _: &mut S) {} }"}});
  // Two spellings of the same bytes, a usize length and then the text: "ab" is a length of 2
  // followed by `a` and `b`. The second form goes through the byte slice, so the encoder of &[u8]
  // has to be matched with it.
  require(
      rpc, rpc.all(), "the string encoding",
      {{"impl<S> Encode<S> for &str { fn encode(self, w: &mut Buffer, s: &mut S) { let bytes = self.as_bytes(); "
        "bytes.len().encode(w, s); w.write_all(bytes).unwrap(); } }"},
       {"impl<S> Encode<S> for &str { fn encode(self, w: &mut Buffer, s: &mut S) { self.as_bytes().encode(w, s); } }",
        "impl<S> Encode<S> for &[u8] { fn encode(self, w: &mut Buffer, s: &mut S) { self.len().encode(w, s); "
        "w.write_all(self).unwrap(); } }"}});
  // A vector is its length and then its elements, while a pair is its two parts with nothing
  // before or between them.
  require(rpc, rpc.all(), "the compound encodings",
          {{"impl<S> Encode<S> for String { fn encode(self, w: &mut Buffer, s: &mut S) { self[..].encode(w, s); } }",
            "impl<S, T: Encode<S>> Encode<S> for Vec<T> { fn encode(self, w: &mut Buffer, s: &mut S) { "
            "self.len().encode(w, s); for x in self { x.encode(w, s); } } }",
            "impl<S, A: Encode<S>, B: Encode<S>> Encode<S> for (A, B) { fn encode(self, w: &mut Buffer, s: &mut S) { "
            "self.0.encode(w, s); self.1.encode(w, s); } }",
            "impl<S> Encode<S> for PanicMessage { fn encode(self, w: &mut Buffer, s: &mut S) { self.as_str().encode(w, "
            "s); } }",
            "pub fn as_str(&self) -> Option<&str> {"}});
  Range macro = macro_body(rpc, "rpc_encode_decode");
  // The forms differ in where the tag constants live, as plain names or in a `tag` module. In
  // both, a struct is its fields in order and an enum is a one-byte tag followed by the payload.
  require(rpc, macro, "rpc_encode_decode!",
          {{"$(self.$field.encode(w, s);)*", "#[repr(u8)] enum Tag { $($variant),* }",
            "$(const $variant: u8 = Tag::$variant as u8;)*",
            "$($name::$variant $(($field))* => { $variant.encode(w, s); $($field.encode(w, s);)* })*"},
           {"$(self.$field.encode(w, s);)*", "#[repr(u8)] enum Tag { $($variant),* }",
            "$(pub const $variant: u8 = Tag::$variant as u8;)*",
            "$($name::$variant $(($field))* => { tag::$variant.encode(w, s); $($field.encode(w, s);)* })*"}});
}

// ---- The call ------------------------------------------------------------------

void read_call(const RustSource& mod, const RustSource& client, const RustSource& buffer, const RustSource& closure) {
  // These types cross the boundary in memory rather than as encoded bytes, so repr(C) is required
  // along with the fields: it makes their order and types decide the offsets.
  require(buffer, buffer.all(), "Buffer", {{"#[repr(C)] pub struct Buffer {"}});
  require_fields(buffer, struct_body(buffer, "pub struct Buffer"), "Buffer",
                 {{"data", {"*mut u8"}},
                  {"len", {"usize"}},
                  {"capacity", {"usize"}},
                  {"reserve", {"extern \"C\" fn(Buffer, usize) -> Buffer"}},
                  {"drop", {"extern \"C\" fn(Buffer)"}}});
  require(closure, closure.all(), "Closure",
          {{"#[repr(C)] pub(super) struct Closure<'a> {"}, {"#[repr(C)] pub struct Closure<'a, A, R> {"}});
  // Looked up without its visibility, since the two accepted heads differ there: `pub(super)
  // struct Closure` and `pub struct Closure`. The generic form of `call` comes to the same
  // signature when both parameters are Buffer, as in BridgeConfig below.
  require_fields(closure, closure.group_after("struct Closure", closure.all(), "Closure"), "Closure",
                 {{"call", {"extern \"C\" fn(*mut Env, Buffer) -> Buffer", "unsafe extern \"C\" fn(*mut Env, A) -> R"}},
                  {"env", {"*mut Env"}}});
  require(mod, mod.all(), "BridgeConfig", {{"#[repr(C)] pub struct BridgeConfig<'a> {"}});
  require_fields(mod, struct_body(mod, "pub struct BridgeConfig"), "BridgeConfig",
                 {{"input", {"Buffer"}},
                  {"dispatch", {"closure::Closure<'a>", "closure::Closure<'a, Buffer, Buffer>"}},
                  {"force_show_panics", {"bool"}}});
  require(client, client.all(), "Client", {{"#[repr(C)] pub struct Client<I, O> {"}});
  require_fields(
      client, struct_body(client, "pub struct Client"), "Client",
      {{"handle_counters", {"&'static HandleCounters"}}, {"run", {"extern \"C\" fn(BridgeConfig<'_>) -> Buffer"}}});
  // The enum is matched as one piece because the order of its variants sets the tag, CustomDerive
  // 0, Attr 1 and Bang 2, and the order of fields in each sets the layout of a table entry.
  require(
      client, client.all(), "ProcMacro",
      {{"#[repr(C)] #[derive(Copy, Clone)] pub enum ProcMacro { CustomDerive { trait_name: &'static str, "
        "attributes: &'static [&'static str], client: Client<crate::TokenStream, crate::TokenStream>, }, "
        "Attr { name: &'static str, client: Client<(crate::TokenStream, crate::TokenStream), crate::TokenStream>, }, "
        "Bang { name: &'static str, client: Client<crate::TokenStream, crate::TokenStream>, }, }"}});
  // The inputs: the expansion spans, then (arguments, item); the reply:
  // Ok(Option<stream>) or Err(PanicMessage).
  require(client, client.all(), "run_client",
          {{"let (globals, input) = <(ExpnGlobals<Span>, A)>::decode(reader, &mut ());",
            "buf.clear(); Ok::<_, ()>(output).encode(&mut buf, &mut ());",
            "buf.clear(); Err::<(), _>(e).encode(&mut buf, &mut ());",
            "run_client(bridge, |(input, input2)| { f(crate::TokenStream(Some(input)), "
            "crate::TokenStream(Some(input2))).0 })"}});
}

}  // namespace

// Returns a complete definition or throws; a partly filled one does not reach the caller. The
// renaming has to come before the passes, because their expected snippets say `Buffer` and would
// not be found in a release that says `Writer`.
BridgeDefinition read_bridge_definition(const std::string& dir) {
  RustSource mod = RustSource::load(dir, "mod.rs");
  RustSource client = RustSource::load(dir, "client.rs");
  RustSource rpc = RustSource::load(dir, "rpc.rs");
  RustSource buffer = RustSource::load(dir, "buffer.rs");
  RustSource closure = RustSource::load(dir, "closure.rs");
  RustSource handle = RustSource::load(dir, "handle.rs");
  RustSource symbol = RustSource::load(dir, "symbol.rs");
  // Some releases name the buffer `Writer` in the encoders.
  if (rpc.find("pub(super) type Writer = super::buffer::Buffer;", rpc.all()) != npos)
    for (RustSource* s : {&rpc, &client, &symbol, &mod}) s->rename("Writer", "Buffer");

  BridgeDefinition def;
  read_methods(mod, def);
  read_request_form(mod, client, def);
  read_counters(mod, client, def);
  read_encodings(mod, client, rpc, handle, symbol);
  read_call(mod, client, buffer, closure);
  return def;
}

}  // namespace vornic::bridge_gen
