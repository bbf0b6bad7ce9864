// The bridge of the call in progress: the compiler's request function, the
// one buffer every request reuses, and the call's expansion spans.
#pragma once
#include <cstdint>

#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/call/buffer.hpp"
#include "host/call/span.hpp"

namespace vornic::host {

using RequestFn = Buffer (*)(void* context, Buffer request);

// The compiler's handle-counter record, as large as the configured release
// needs (host/tokens/request.cpp). Only the compiler reads and writes it.
struct HandleCounters;

}  // namespace vornic::host

// Symbol visibility on ELF and Mach-O. PE has none: there the export file
// alone says what the library exports.
#if defined(_WIN32)
#define VORNIC_HIDDEN
#define VORNIC_VISIBLE
#else
#define VORNIC_HIDDEN __attribute__((visibility("hidden")))
#define VORNIC_VISIBLE __attribute__((visibility("default")))
#endif

// The one record, defined in host/tokens/request.cpp; the macro table points to it.
// Declared here, before that definition, so that it is hidden everywhere.
extern "C" VORNIC_HIDDEN vornic::host::HandleCounters COUNTERS;

namespace vornic::host {

// What the compiler hands a run entry, by value.
struct BridgeConfig {
  Buffer input;
  RequestFn request;
  void* context;
  bool force_show_panics;
};
// The flag is padded to a word: 64 bytes on a 64-bit target, 32 on a 32-bit one.
static_assert(sizeof(BridgeConfig) == sizeof(Buffer) + 3 * sizeof(void*));

// The three spans the compiler sends with every call.
struct ExpnGlobals {
  Span def_site;
  Span call_site;
  Span mixed_site;
};

struct Bridge {
  OwnedBuffer buffer;
  RequestFn request = nullptr;
  void* context = nullptr;
  ExpnGlobals globals{};
  // Held while the bridge serves one use; a second use on top is a fault.
  bool in_use = false;
  // A release that failed inside a destructor, reported when the call ends.
  Optional<Optional<Text>> deferred_failure;
};

// Per thread: the bridge of the call in progress, or null. In capitals, as
// the compiler's own client names its bridge state (and COUNTERS).
extern constinit thread_local Bridge* BRIDGE_STATE;

// Points BRIDGE_STATE at a bridge for a scope and puts back what was there,
// on every way out of the scope.
class RestoreOnDrop {
 public:
  explicit RestoreOnDrop(Bridge* bridge) noexcept : saved_(BRIDGE_STATE) { BRIDGE_STATE = bridge; }
  ~RestoreOnDrop() { BRIDGE_STATE = saved_; }
  RestoreOnDrop(const RestoreOnDrop&) = delete;
  RestoreOnDrop& operator=(const RestoreOnDrop&) = delete;

 private:
  Bridge* saved_;
};

// Whether a call is in progress on this thread.
bool is_available() noexcept;

// Marks the bridge in use for a scope. Fails when no call is in progress on
// this thread, or when the bridge is in use already.
class BridgeUse {
 public:
  BridgeUse();
  ~BridgeUse() { bridge_->in_use = false; }
  BridgeUse(const BridgeUse&) = delete;
  BridgeUse& operator=(const BridgeUse&) = delete;
  Bridge& operator*() const noexcept { return *bridge_; }
  Bridge* operator->() const noexcept { return bridge_; }

 private:
  Bridge* bridge_;
};

}  // namespace vornic::host
