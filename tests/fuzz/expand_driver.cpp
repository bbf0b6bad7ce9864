/*
 * Runs one fuzz input through the `main` and `test` entries against a test host, and ends the
 * process with a report when a check finds a fault. expand_input makes a plain call first and, for
 * a failing host, uses the requests recorded there to choose the one that a second call is
 * refused. Both go through checked_call, which sets up a new host, copies the input trees, calls
 * the entry and judges books, reply and output. The two globals come from the environment, so
 * read_fuzz_environment has to run before the first input.
 */
#include "tests/fuzz/expand_driver.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/call/panic.hpp"
#include "host/tokens/token_stream.hpp"
#include "host/tokens/token_tree.hpp"
#include "src/lib/macro_table.hpp"
#include "src/lib/macros.hpp"
#include "tests/fuzz/call_checks.hpp"
#include "tests/fuzz/fuzz_input.hpp"
#include "tests/host/run_entry.hpp"

namespace vornic::fuzz {
namespace {

using host::TokenStream;
using testhost::Method;
using testhost::Reply;
using testhost::RunEntry;
using testhost::TestHost;
using testhost::Trees;

// ---- Faults to show the checks work ------------------------------------------------

enum class Fault { None, Leak, ReleaseTwice, LoseToken, Panic, SwallowFailure };
// A global because a macro's signature has no room for it: with_fault reads it inside the call,
// checked_call to pick the entry.
Fault g_fault = Fault::None;

// Takes the macro as a template argument, so each instance is a plain function whose address
// run_entry_of can take in turn.
template <host::AttributeMacro Macro>
TokenStream with_fault(TokenStream arguments, TokenStream item) {
  switch (g_fault) {
    // The clone's handle is given up and thrown away, so nothing releases that stream and it
    // outlives the call.
    case Fault::Leak: (void)item.clone().release(); break;
    case Fault::ReleaseTwice: {
      TokenStream copy = item.clone();
      // Two owners of one handle: both are destroyed on leaving this case, and the second releases
      // a stream already gone.
      TokenStream same = TokenStream::adopt(copy.handle());
      break;
    }
    case Fault::Panic: host::panic("fuzz: a fault of the macro");
    // Turns a failed host request into an empty success, which checked_call reports when it knows
    // that a request was refused.
    case Fault::SwallowFailure: try { return Macro(std::move(arguments), std::move(item));
      } catch (const host::Panic&) {
        return TokenStream();
      }
    case Fault::LoseToken: {
      List<host::TokenTree> trees = Macro(std::move(arguments), std::move(item)).into_trees();
      List<host::TokenTree> rest;
      // Starts at 1 to drop the first tree; an empty output stays empty.
      for (std::size_t i = 1; i < trees.size(); ++i) rest.push_back(std::move(trees[i]));
      return TokenStream::from_trees(std::move(rest));
    }
    case Fault::None: break;
  }
  // Leak and ReleaseTwice come here too, so the macro still does its full work and the fault lies
  // in the handles.
  return Macro(std::move(arguments), std::move(item));
}

struct Entry {
  const char* name;
  RunEntry run;
  RunEntry faulty;
  Flavor flavor;
};
const Entry kEntries[] = {
    {"main", &vornic_run_main, &testhost::run_entry_of<&with_fault<&lib::expand_main>>, Flavor::Main},
    {"test", &vornic_run_test, &testhost::run_entry_of<&with_fault<&lib::expand_test>>, Flavor::Test},
};

// ---- One checked call ----------------------------------------------------------------

struct Failing {
  Method method;
  // Counts from 1, and among the requests of `method` alone.
  std::size_t nth;
  // Unset when the host is to fail without a message; the reply must then carry none either.
  std::optional<std::string> text;
};

std::string text_or_none(const std::optional<std::string>& text) { return text ? '"' + *text + '"' : "<no text>"; }

bool g_show = false;  // VORNIC_FUZZ_SHOW: print every call

void show_call(const TestHost& host, const Trees& arguments, const Trees& item, const Reply& reply) {
  std::fprintf(stderr, "  arguments: %s\n  item: %s\n", shown(host, arguments).c_str(), shown(host, item).c_str());
  // Liveness is asked first, since a reply may name a handle that was already released.
  if (reply.ok && reply.stream && host.is_live(*reply.stream))
    std::fprintf(stderr, "  output: %s\n", shown(host, host.trees(*reply.stream)).c_str());
  else
    std::fprintf(stderr, "  reply: %s %s\n", reply.ok ? "success" : "failure", text_or_none(reply.panic_text).c_str());
}

[[noreturn]] void fail(const Entry& entry, const std::optional<Failing>& failing, const Problems& problems) {
  std::fprintf(stderr, "fuzz: the call of `%s`", entry.name);
  if (failing)
    std::fprintf(stderr, " with request %zu of %s failing", failing->nth,
                 std::string(testhost::method_name(failing->method)).c_str());
  std::fprintf(stderr, " went wrong:\n");
  for (const std::string& p : problems) std::fprintf(stderr, "  %s\n", p.c_str());
  // An abort, not a return, makes libFuzzer treat the input as a crash and save it.
  std::abort();
}

// Builds the input's streams in a fresh host, makes the call and checks it.
// Gives the requests made, in order; nothing when the texts do not lex.
std::optional<std::vector<Method>> checked_call(const Entry& entry, const std::uint8_t* data, std::size_t size,
                                                const std::optional<Failing>& failing,
                                                std::optional<RequestFailure>* named) {
  TestHost host;
  std::optional<CallInputs> inputs = build_inputs(host, data, size);
  if (!inputs) return std::nullopt;
  if (named) *named = inputs->failure;
  // Copied before the call, which takes the streams over; the checks and the report need the trees
  // afterwards.
  Trees arguments = host.trees(inputs->arguments);
  Trees item = host.trees(inputs->item);
  std::vector<Method> requests;
  // Hooked up after the inputs are built, so the list begins with the call's own requests.
  host.on_request([&](Method m) { requests.push_back(m); });
  if (failing) host.fail_request(failing->method, failing->nth, failing->text);

  Reply reply = host.call(g_fault == Fault::None ? entry.run : entry.faulty, inputs->arguments, inputs->item);

  Problems problems;
  check_books(host, reply, problems);
  if (g_show) {
    std::fprintf(stderr, "fuzz: `%s`%s\n", entry.name, failing ? ", the host failing a request" : "");
    show_call(host, arguments, item, reply);
  }
  // Asking for a failure is not enough: it took place only if the call made at least `nth`
  // requests of that method.
  bool refused = failing && host.request_count(failing->method) >= failing->nth;
  // Text the compiler fails to read is no path: a `system` string may be
  // refused that way, and that alone.
  bool refused_path = refused && reply.ok && failing->method == Method::ts_from_str && reply.stream &&
                      host.is_live(*reply.stream) && host.trees(*reply.stream).size() == 8 &&
                      host.compile_errors(*reply.stream).size() == 1 &&
                      host.compile_errors(*reply.stream)[0].message == "Expected path";
  // Eight trees is the length of a lone `::core::compile_error!{"..."}`: four colons, `core`,
  // `compile_error`, `!` and the brace group. An error that follows other tokens is longer and
  // does not count as this case.
  if (refused_path) {
    check_output(host, arguments, item, host.trees(*reply.stream), entry.flavor, problems);
  } else if (refused) {
    if (reply.ok)
      problems.push_back("reply: a success although the host failed a request");
    else if (reply.panic_text != failing->text)
      problems.push_back("reply: the failure " + text_or_none(reply.panic_text) + ", not the host's " +
                         text_or_none(failing->text));
  } else if (!reply.ok) {
    problems.push_back("reply: the failure " + text_or_none(reply.panic_text) + " although no host request failed");
  } else if (!reply.stream || !host.is_live(*reply.stream)) {
    problems.push_back("reply: no output stream");
  } else {
    check_output(host, arguments, item, host.trees(*reply.stream), entry.flavor, problems);
  }
  if (!problems.empty()) {
    if (!g_show) show_call(host, arguments, item, reply);
    fail(entry, failing, problems);
  }
  return requests;
}

}  // namespace

void read_fuzz_environment() {
  // Being set is what counts, so `0` turns it on as well.
  g_show = std::getenv("VORNIC_FUZZ_SHOW") != nullptr;
  const char* fault = std::getenv("VORNIC_FUZZ_FAULT");
  if (fault == nullptr) return;
  std::string_view f(fault);
  g_fault = f == "leak"              ? Fault::Leak
            : f == "release-twice"   ? Fault::ReleaseTwice
            : f == "lose-token"      ? Fault::LoseToken
            : f == "panic"           ? Fault::Panic
            : f == "swallow-failure" ? Fault::SwallowFailure
                                     : Fault::None;
  // A misspelt fault would otherwise run as None and look like one the checks miss. An empty value
  // is accepted as no fault.
  if (g_fault == Fault::None && !f.empty()) {
    std::fprintf(stderr, "fuzz: unknown VORNIC_FUZZ_FAULT %s\n", fault);
    std::exit(2);
  }
}

int expand_input(const std::uint8_t* data, std::size_t size, bool failing_host) {
  for (const Entry& entry : kEntries) {
    std::optional<RequestFailure> named;
    std::optional<std::vector<Method>> requests = checked_call(entry, data, size, std::nullopt, &named);
    if (!requests) return -1;  // keep it out of the corpus
    // The test for no requests also keeps the modulo below from dividing by zero.
    if (!failing_host || requests->empty()) continue;
    // With 7 requests, ordinal 10 gives k = 3, a place counted from 0.
    std::size_t k = (named ? named->ordinal : size) % requests->size();
    Method method = (*requests)[k];
    // Turns the place among all requests into a count within one method: for A, B, A, A and k = 2,
    // the first three hold two A, so nth is 2.
    auto nth = static_cast<std::size_t>(
        std::count(requests->begin(), requests->begin() + static_cast<std::ptrdiff_t>(k) + 1, method));
    std::optional<std::string> text;
    if (!named || named->with_text) text = "fuzz: the host refused this request";
    // The result is not needed: the same bytes have lexed once already, and a fault aborts inside.
    checked_call(entry, data, size, Failing{method, nth, text}, nullptr);
  }
  return 0;
}

}  // namespace vornic::fuzz
