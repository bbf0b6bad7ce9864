// The plug-in's one way to fail. A failure is reported to the process-wide
// failure-report hook and then unwinds to the invocation frame, which turns
// it into a failure reply. Refusals of user input are never failures.
#pragma once
#include "base/optional.hpp"
#include "base/text.hpp"

namespace vornic::host {

// What unwinds: the failure's text, or no text.
struct Panic {
  Optional<Text> text;
};

// What the hook is told about a failure.
struct PanicInfo {
  const Optional<Text>& text;
  // False when the process stops right after the report.
  bool can_unwind;
};

using PanicHook = void (*)(const PanicInfo&);

// Reports `text` to the current hook, then unwinds with it.
[[noreturn]] void panic(Text text);
// Unwinds without a report: for failures that happened elsewhere (the
// compiler's answer to a request), whose report is the compiler's business.
[[noreturn]] void resume_unwind(Optional<Text> text);
// Reports a failure that cannot unwind, then stops the process.
[[noreturn]] void panic_abort(Text text) noexcept;

// The hook in force; the default one prints the report on standard error.
PanicHook take_panic_hook() noexcept;
void set_panic_hook(PanicHook hook) noexcept;
void default_panic_hook(const PanicInfo& info);

// Installs, once per process, a hook that keeps failures inside a macro call
// quiet unless `force_show_panics` was set on that first call.
void maybe_install_panic_hook(bool force_show_panics);

}  // namespace vornic::host
