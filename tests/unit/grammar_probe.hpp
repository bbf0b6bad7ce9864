// The probe the grammar tests drive their rules with, through the
// in-process test host: each case is one source text given to one rule
// inside a real call. The probe macro runs the rule and answers with the
// ranges it produced (by the spans of their first and last trees) and the
// tree it stopped at, or with the refusal.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/host/test_host.hpp"

namespace vornic::syntax::grammar_probe {

// The run entry of the probe. Arguments: the rule's name (`type`,
// `pattern`, `expr`, `bounds`, `generics`, `where`, `angle`, `params`).
// Item: the text it parses.
extern const testhost::RunEntry kProbe;

struct Outcome {
  bool ok = false;
  std::vector<std::string> items;  // "label text" for each range, "label" for a lone tree
  std::string rest;                // the source from the tree the rule stopped at
  std::optional<testhost::CompileError> error;
  std::string protocol;  // panics and protocol errors
};

// The probe's answer for `source` read back.
Outcome read(testhost::TestHost& host, const testhost::Expansion& e, std::string_view source);
// `rule` over `source` in a host of its own.
Outcome run(std::string_view rule, std::string_view source);

struct Accepted {
  std::string source;
  std::string rest;  // what follows the node
};

struct Refused {
  std::string source;
  std::string message;
  std::string at;  // the source from the tree it points at; "" = end of input
};

void expect_accepted(std::string_view rule, const Accepted& c);
void expect_refused(std::string_view rule, const Refused& c);

std::string repeat(std::string_view piece, int n);

}  // namespace vornic::syntax::grammar_probe
