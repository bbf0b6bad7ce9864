// The failure-report hook. It is process-wide and installed once, on the
// first call of the process, so each scenario needs a process in which no
// call has happened yet: the test forks, and the child re-executes this
// binary with VORNIC_HOOK_SCENARIO set; the scenario then runs during static
// initialisation, before any test could make a call, and ends the process
// with _exit. The child uses no test assertions: it writes what went wrong to
// its standard output (a pipe to the parent) and exits with 0 or 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/call/panic.hpp"
#include "host/tokens/token_stream.hpp"
#include "tests/host/run_entry.hpp"
#include "tests/host/test_host.hpp"
#include "tests/support/plugin_values.hpp"

namespace vornic {
namespace {

using host::TokenStream;
using testhost::Method;
using testhost::Reply;
using testhost::run_entry_of;
using testhost::RunEntry;
using testhost::TestHost;
using Reports = std::vector<std::optional<std::string>>;

constexpr const char* kScenarioVariable = "VORNIC_HOOK_SCENARIO";

// ---- The child's side ----------------------------------------------------------

Reports g_reports;
void record_report(const host::PanicInfo& info) { g_reports.push_back(std_string(info.text)); }

[[noreturn]] TokenStream fail_inside(TokenStream, TokenStream) { host::panic("inside"); }
TokenStream succeed(TokenStream, TokenStream) { return TokenStream(); }
TokenStream clone_item(TokenStream, TokenStream item) { return item.clone(); }

class Scenario {
 public:
  void check(bool ok, const char* what) {
    if (ok) return;
    ++failures_;
    std::printf("failed: %s (reports so far: %zu)\n", what, g_reports.size());
  }
  Reply call(RunEntry entry, bool force_show_panics) {
    std::uint32_t arguments = host_.stream_from_source("");
    std::uint32_t item = host_.stream_from_source("fn f() {}");
    Reply r = host_.call(entry, arguments, item, force_show_panics);
    if (r.stream) host_.release(*r.stream);
    return r;
  }
  void panic_outside_any_call(const char* text) {
    try {
      host::panic(text);
    } catch (const host::Panic&) {
    }
  }
  TestHost& host() { return host_; }
  int exit_code() const { return failures_ == 0 ? 0 : 1; }

 private:
  TestHost host_;
  int failures_ = 0;
};

// Flag unset on the first call: failures inside calls are quiet, failures
// outside any call are reported. The recording hook set before the first call
// is the one the installed hook passes reports on to.
int quiet_by_default() {
  Scenario s;
  host::set_panic_hook(&record_report);
  Reply first = s.call(&run_entry_of<&fail_inside>, false);
  s.check(!first.ok && first.panic_text == std::optional<std::string>("inside"), "the call fails with its text");
  s.check(host::take_panic_hook() != &record_report, "the first call installs a hook of its own");
  host::PanicHook installed = host::take_panic_hook();
  s.check(g_reports.empty(), "a failure inside a call is not reported");
  s.call(&run_entry_of<&fail_inside>, false);
  s.check(host::take_panic_hook() == installed, "the hook is installed once");
  s.check(g_reports.empty(), "a failure inside a later call is not reported");
  s.panic_outside_any_call("outside");
  s.check(g_reports == Reports{"outside"}, "a failure outside any call is reported");
  return s.exit_code();
}

// Flag set on the first call: every later failure inside a call is reported,
// even from calls that pass the flag unset.
int shown_when_the_first_call_asks() {
  Scenario s;
  host::set_panic_hook(&record_report);
  s.call(&run_entry_of<&fail_inside>, true);
  s.check(g_reports == Reports{"inside"}, "a failure in the first call is reported");
  s.call(&run_entry_of<&fail_inside>, false);
  s.check(g_reports == Reports{"inside", "inside"}, "a failure in a later call without the flag is reported");
  return s.exit_code();
}

// Flag set only on a later call: no effect.
int flag_of_a_later_call_ignored() {
  Scenario s;
  host::set_panic_hook(&record_report);
  Reply first = s.call(&run_entry_of<&succeed>, false);
  s.check(first.ok, "the first call succeeds");
  Reply later = s.call(&run_entry_of<&fail_inside>, true);
  s.check(!later.ok, "the later call fails");
  s.check(g_reports.empty(), "a failure in a later call with the flag is not reported");
  s.panic_outside_any_call("outside");
  s.check(g_reports == Reports{"outside"}, "the hook still reports failures outside calls");
  return s.exit_code();
}

// A request the host answers with a failure unwinds unreported, even with
// the flag set; a failure of the plug-in's own in the next call is reported.
int host_failure_never_reported() {
  Scenario s;
  host::set_panic_hook(&record_report);
  s.host().fail_request(Method::ts_clone, 1, "host refused");
  Reply refused = s.call(&run_entry_of<&clone_item>, true);
  s.check(!refused.ok && refused.panic_text == std::optional<std::string>("host refused"),
          "the call fails with the host's text");
  s.check(g_reports.empty(), "the host's failure is not reported");
  s.call(&run_entry_of<&fail_inside>, false);
  s.check(g_reports == Reports{"inside"}, "a failure of the plug-in is reported under the flag");
  return s.exit_code();
}

// A release the host refuses as the call ends (the arguments', once the macro
// has returned the item) fails the call, unreported, and the output it was
// going to return is released through the bridge all the same.
TokenStream give_item(TokenStream, TokenStream item) { return item; }
int release_refused_as_the_call_ends() {
  Scenario s;
  host::set_panic_hook(&record_report);
  s.host().fail_request(Method::ts_drop, 1, "drop refused");
  Reply refused = s.call(&run_entry_of<&give_item>, false);
  s.check(!refused.ok && refused.panic_text == std::optional<std::string>("drop refused"),
          "the call fails with the host's text");
  s.check(g_reports.empty(), "nothing is reported");
  s.check(s.host().live_streams() == 0, "no stream is left alive");
  s.check(s.host().errors().empty(), "no protocol error");
  return s.exit_code();
}

struct NamedScenario {
  const char* name;
  int (*run)();
};
void PrintTo(const NamedScenario& s, std::ostream* os) { *os << s.name; }

constexpr NamedScenario kScenarios[] = {
    {"quiet_by_default", &quiet_by_default},
    {"shown_when_the_first_call_asks", &shown_when_the_first_call_asks},
    {"flag_of_a_later_call_ignored", &flag_of_a_later_call_ignored},
    {"host_failure_never_reported", &host_failure_never_reported},
    {"release_refused_as_the_call_ends", &release_refused_as_the_call_ends},
};

// Runs in every process of this binary, before main; only a child started by
// run_in_fresh_process finds the variable set.
[[maybe_unused]] const bool kRanAsScenarioChild = [] {
  const char* wanted = std::getenv(kScenarioVariable);
  if (wanted == nullptr) return false;
  int code = 2;
  for (const NamedScenario& s : kScenarios)
    if (std::string_view(wanted) == s.name) code = s.run();
  if (code == 2) std::printf("no scenario named %s\n", wanted);
  std::fflush(stdout);
  _exit(code);
}();

// ---- The parent's side -----------------------------------------------------------

struct ChildResult {
  int status = -1;
  std::string output;
};

ChildResult run_in_fresh_process(const char* scenario) {
  ChildResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    setenv(kScenarioVariable, scenario, 1);
    execl("/proc/self/exe", "unit_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char chunk[512];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
    result.output.append(chunk, static_cast<std::size_t>(n));
  close(fds[0]);
  if (pid > 0) waitpid(pid, &result.status, 0);
  return result;
}

class FrameHook : public ::testing::TestWithParam<NamedScenario> {};

TEST_P(FrameHook, Scenario) {
  ChildResult r = run_in_fresh_process(GetParam().name);
  ASSERT_TRUE(WIFEXITED(r.status)) << "the child did not exit normally (status " << r.status << ")\n" << r.output;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(InFreshProcesses, FrameHook, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<NamedScenario>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace vornic
