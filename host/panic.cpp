/*
 * Reports failures to a process-wide hook and raises them as `Panic` exceptions. `panic` and
 * `panic_without_text` report and then throw, `resume_unwind` throws without a report, and
 * `panic_abort` reports and ends the process. The hook is one atomic pointer; installing the
 * quieting wrapper saves the hook found there and puts the wrapper in front of it.
 */
#include "host/panic.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host/bridge.hpp"

namespace vornic::host {
namespace {

// Constant-initialised, so the default hook is in place before any dynamic initialiser runs.
constinit std::atomic<PanicHook> current_hook{&default_panic_hook};

// State of the quieting wrapper, written once under the once-flag.
constinit PanicHook wrapped_hook = nullptr;
constinit bool captured_force_show = false;

void quiet_during_expansion(const PanicInfo& info) {
  // The saved hook hears of a failure when reports are forced, when `is_available()` is false, or
  // when the process is about to stop.
  if (captured_force_show || !is_available() || !info.can_unwind) wrapped_hook(info);
}

void report(const std::optional<std::string>& text, bool can_unwind) {
  PanicInfo info{text, can_unwind};
  current_hook.load(std::memory_order_acquire)(info);
}

}  // namespace

constinit std::once_flag HIDE_PANICS_DURING_EXPANSION;

void default_panic_hook(const PanicInfo& info) {
  const char* text = info.text ? info.text->c_str() : "Box<dyn Any>";
  std::fprintf(stderr, "vornic_macros panicked:\n%s\n", text);
}

PanicHook take_panic_hook() noexcept { return current_hook.load(std::memory_order_acquire); }

void set_panic_hook(PanicHook hook) noexcept {
  // Null selects the default, so `report` can call the pointer unchecked.
  current_hook.store(hook != nullptr ? hook : &default_panic_hook, std::memory_order_release);
}

void maybe_install_panic_hook(bool force_show_panics) {
  std::call_once(HIDE_PANICS_DURING_EXPANSION, [force_show_panics] {
    // Both fields are set before the wrapper is published. The release store pairs with the
    // acquire load in `report`, so a thread that sees the wrapper sees them too.
    wrapped_hook = take_panic_hook();
    captured_force_show = force_show_panics;
    set_panic_hook(&quiet_during_expansion);
  });
}

void panic(std::string text) {
  std::optional<std::string> payload(std::move(text));
  report(payload, true);
  throw Panic{std::move(payload)};
}

void panic_without_text() {
  std::optional<std::string> payload;
  report(payload, true);
  throw Panic{std::nullopt};
}

void resume_unwind(std::optional<std::string> text) { throw Panic{std::move(text)}; }

void panic_abort(std::string text) noexcept {
  std::optional<std::string> payload(std::move(text));
  // An exception from the hook is swallowed, so the process still ends through `abort`.
  try {
    report(payload, false);
  } catch (...) {
  }
  std::abort();
}

}  // namespace vornic::host
