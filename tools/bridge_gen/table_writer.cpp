// The header host/tokens/request.cpp compiles against, written from one release's
// bridge definition.
#include <initializer_list>
#include <string_view>

#include "tools/bridge_gen/bridge_definition.hpp"
#include "tools/bridge_gen/rust_source.hpp"

namespace vornic::bridge_gen {
namespace {

// A request host/ makes (host/tokens/requests.def), with the signatures it can
// speak. Where the result takes more than one form, `shape` names the
// constant that tells which.
struct Use {
  std::string_view name;
  // Compared as text, one by one and in order, with the parameter types the bridge definition
  // gives.
  std::initializer_list<std::string_view> params;
  // The order matters: the position of the matching entry decides the value of the `shape`
  // constant.
  std::initializer_list<std::string_view> results;
  // Empty when no constant is to be written for this request.
  std::string_view shape;
};

// Drops the parentheses around a list. The .def file needs them so that the commas inside a list
// don't split it into several macro arguments; `(A, B)` becomes `A, B` and `()` becomes an empty
// list.
#define VORNIC_LIST(...) __VA_ARGS__
// Use has to stay an aggregate: that is what makes the arrays behind its initializer_list members
// live as long as this table.
const Use kUses[] = {
#define VORNIC_REQUEST(name, parameters, results, shape) \
  {#name, {VORNIC_LIST parameters}, {VORNIC_LIST results}, shape},
#include "host/tokens/requests.def"
#undef VORNIC_REQUEST
};
#undef VORNIC_LIST

// Serves both the refusal message and the comments in the header. A result of `()` is left out, as
// in Rust source: parameters A and B with result C give `f(A, B) -> C`, with result `()` just
// `f(A, B)`.
std::string signature(const Method& m) {
  std::string s = m.declared + "(";
  for (std::size_t i = 0; i < m.params.size(); ++i) s += (i ? ", " : "") + m.params[i];
  s += ")";
  if (m.result != "()") s += " -> " + m.result;
  return s;
}

std::string join(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

}  // namespace

// Throws Refusal on the first request that the definition lacks or that host/ can't speak, so a
// caller gets a complete header or none.
std::string render_table(const BridgeDefinition& def, const std::string& release) {
  std::string out = "// The proc-macro bridge of rustc " + release +
                    ", as host/ speaks it.\n"
                    "// Written by tools/bridge_gen from that release's library/proc_macro/src/bridge/;\n"
                    "// regenerate it rather than edit it.\n"
                    "//\n"
                    "// The generator checked what host/ codes the same for every release: the\n"
                    "// macro entry, buffer and configuration layouts, the call inputs and the\n"
                    "// reply, u32 handles and usize lengths in little-endian order, strings,\n"
                    "// options, results and enum tags as one byte, and the token-tree encoding.\n"
                    "#pragma once\n"
                    "#include <cstdint>\n"
                    "\n"
                    "namespace vornic::host::bridge_table {\n"
                    "\n"
                    "inline constexpr char kRelease[] = \"" +
                    release +
                    "\";\n"
                    "\n"
                    "// The handle-counter record: one u32 per handle store, in this order:\n// " +
                    join(def.counters) +
                    ".\n"
                    "inline constexpr unsigned kHandleCounters = " +
                    std::to_string(def.counters.size()) + ";\n\n";
  // Opens a sentence in the header that the arguments_reversed line below completes.
  out += def.grouped
             ? "// A request is its tag (the group's index in with_api!, then the method's\n// index in its group), "
             : "// A request is its tag (the method's index in with_api!), ";
  out += def.arguments_reversed ? "then its arguments, last to first.\n" : "then its arguments in order.\n";
  out +=
      std::string("inline constexpr bool kArgumentsReversed = ") + (def.arguments_reversed ? "true" : "false") + ";\n";

  // Kept apart from `out` because the loop yields two kinds of output: shape constants go straight
  // to the enclosing namespace, tag arrays into the nested one opened after the loop.
  std::string tags;
  for (const Use& use : kUses) {
    const Method* m = nullptr;
    for (const Method& candidate : def.methods)
      if (candidate.name == use.name) m = &candidate;
    if (m == nullptr) throw Refusal("the bridge has no method " + std::string(use.name));
    // The counts are compared first, which keeps the indexing into use.params in range.
    bool params_ok = m->params.size() == use.params.size();
    for (std::size_t i = 0; params_ok && i < m->params.size(); ++i) params_ok = m->params[i] == use.params.begin()[i];
    // Ends as the index of the method's result among the accepted ones, or as their count if none
    // matches.
    std::size_t form = 0;
    while (form < use.results.size() && use.results.begin()[form] != m->result) ++form;
    if (!params_ok || form == use.results.size()) throw Refusal("the client cannot speak " + signature(*m));
    if (!use.shape.empty()) {
      out += "\n// " + signature(*m) + "\n";
      // True only for the first listed result. With results A and B, a method returning B has form
      // 1 and writes false.
      out += "inline constexpr bool " + std::string(use.shape) + " = " + (form == 0 ? "true" : "false") + ";\n";
    }
    tags += "// " + signature(*m) + "\ninline constexpr std::uint8_t " + m->name + "[] = {";
    for (std::size_t i = 0; i < m->tag.size(); ++i) tags += (i ? ", " : "") + std::to_string(m->tag[i]);
    tags += "};\n";
  }
  out += "\n// The requests host/ makes.\nnamespace tag {\n" + tags + "}  // namespace tag\n\n";
  out += "}  // namespace vornic::host::bridge_table\n";
  return out;
}

}  // namespace vornic::bridge_gen
