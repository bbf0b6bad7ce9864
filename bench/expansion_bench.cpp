// Times one whole expansion of `main`, from the run entry to the reply,
// with the in-process test host answering the plug-in's requests. Making
// the input streams (lexing the source in the host) is not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "src/lib/macro_table.hpp"
#include "tests/host/test_host.hpp"

namespace {

using vornic::testhost::TestHost;

// A body of `statements` statements with nested blocks, closures and macro calls.
std::string item_with(int statements) {
  std::string body;
  for (int i = 0; i < statements; ++i) {
    std::string n = std::to_string(i);
    body += "    let v" + n + " = { let f = |x: u32| x + " + n + "; vec![f(1), f(2)] };\n";
    body += "    if v" + n + ".len() > 1 { println!(\"{}\", v" + n + "[0]); }\n";
  }
  return "#[doc = \" Entry point.\"]\npub async fn main() -> Result<(), Box<dyn std::error::Error>> {\n" + body +
         "    Ok(())\n}\n";
}

void expand_main(benchmark::State& state) {
  const std::string item = item_with(static_cast<int>(state.range(0)));
  TestHost host;
  std::size_t tokens = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::uint32_t arguments = host.stream_from_source("system = \"crate::rt::System\"", TestHost::kArgumentsFile);
    std::uint32_t input = host.stream_from_source(item);
    state.ResumeTiming();
    auto reply = host.call(&vornic_run_main, arguments, input);
    state.PauseTiming();
    if (!reply.ok || !reply.stream) state.SkipWithError("the expansion failed");
    tokens = host.flatten(*reply.stream).size();
    host.release(*reply.stream);
    state.ResumeTiming();
  }
  state.counters["statements"] = static_cast<double>(state.range(0) * 2 + 1);
  state.counters["output_tokens"] = static_cast<double>(tokens);
}

// A signature of `n` parameters whose types are parenthesis groups, each a
// group the parser enters: the time per parameter stays the same.
void expand_parameters(benchmark::State& state) {
  std::string item = "async fn main(\n";
  for (int i = 0; i < state.range(0); ++i) item += "a" + std::to_string(i) + ": (u8, u8),\n";
  item += ") {}\n";
  TestHost host;
  for (auto _ : state) {
    state.PauseTiming();
    std::uint32_t arguments = host.empty_stream();
    std::uint32_t input = host.stream_from_source(item);
    state.ResumeTiming();
    auto reply = host.call(&vornic_run_main, arguments, input);
    state.PauseTiming();
    if (!reply.ok || !reply.stream) state.SkipWithError("the expansion failed");
    host.release(*reply.stream);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(expand_main)->Arg(5)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(expand_parameters)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
