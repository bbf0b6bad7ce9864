#include "host/call/panic.hpp"

#include <cstdio>

#include "host/call/bridge.hpp"

namespace vornic::host {
namespace {

// The hook is read and written with the compiler's atomic builtins: <atomic>
// would cost every build of the plug-in more to parse than all of this file.
constinit PanicHook current_hook = &default_panic_hook;

// State of the quieting wrapper, written once, while the first call installs it.
constinit PanicHook wrapped_hook = nullptr;
constinit bool captured_force_show = false;

void quiet_during_expansion(const PanicInfo& info) {
  if (captured_force_show || !is_available() || !info.can_unwind) wrapped_hook(info);
}

void report(const Optional<Text>& text, bool can_unwind) {
  PanicInfo info{text, can_unwind};
  take_panic_hook()(info);
}

}  // namespace

void default_panic_hook(const PanicInfo& info) {
  const char* text = info.text ? info.text->c_str() : "Box<dyn Any>";
  std::fprintf(stderr, "vornic_macros panicked:\n%s\n", text);
}

PanicHook take_panic_hook() noexcept { return __atomic_load_n(&current_hook, __ATOMIC_ACQUIRE); }

void set_panic_hook(PanicHook hook) noexcept {
  __atomic_store_n(&current_hook, hook != nullptr ? hook : &default_panic_hook, __ATOMIC_RELEASE);
}

void maybe_install_panic_hook(bool force_show_panics) {
  // A function-local static is initialised once, by the first thread to get
  // here, while any other waits.
  static const bool installed = [force_show_panics] {
    wrapped_hook = take_panic_hook();
    captured_force_show = force_show_panics;
    set_panic_hook(&quiet_during_expansion);
    return true;
  }();
  (void)installed;
}

void panic(Text text) {
  Optional<Text> payload(vornic::move(text));
  report(payload, true);
  throw Panic{vornic::move(payload)};
}

void resume_unwind(Optional<Text> text) { throw Panic{vornic::move(text)}; }

void panic_abort(Text text) noexcept {
  Optional<Text> payload(vornic::move(text));
  try {
    report(payload, false);
  } catch (...) {
  }
  __builtin_abort();  // not <cstdlib>'s, as buffer.cpp
}

}  // namespace vornic::host
