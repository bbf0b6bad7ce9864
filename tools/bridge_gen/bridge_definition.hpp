// What one rustc release's proc-macro bridge definition says about the bytes
// our client exchanges with that compiler, and the table written from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vornic::bridge_gen {

struct Method {
  std::string name;                 // the client's name: `ts_clone`, `span_resolved_at`
  std::string declared;             // as the release declares it: `TokenStream::clone`
  std::vector<std::string> params;  // types, compact (`&TokenStream`)
  std::string result;               // compact; `()` when none
  std::vector<std::uint8_t> tag;    // the bytes that name it in a request
};

struct BridgeDefinition {
  // Methods grouped by handle type, a request naming the group, then the method.
  bool grouped = false;
  // Arguments encoded last to first.
  bool arguments_reversed = false;
  std::vector<std::string> counters;  // the handle stores, in record order
  std::vector<Method> methods;
};

// Reads `library/proc_macro/src/bridge/` of one release from `dir`: plain
// `.rs` files (rust-src) or rustdoc's `.rs.html` pages. Checks everything the
// client relies on against the forms it knows and throws Refusal on anything
// else.
BridgeDefinition read_bridge_definition(const std::string& dir);

// The header host/ compiles against: tags, argument order, handle counters
// and the reply shapes of the requests it makes. Throws Refusal when a
// request it makes has a signature it does not know.
std::string render_table(const BridgeDefinition& def, const std::string& release);

}  // namespace vornic::bridge_gen
