/*
 * Keeps the thread's current bridge and lets one BridgeUse at a time hold it; spans are read from
 * the bridge or resolved by a request.
 */
#include "host/bridge.hpp"

#include "host/panic.hpp"
#include "host/request.hpp"

namespace vornic::host {

constinit thread_local Bridge* BRIDGE_STATE = nullptr;

bool is_available() noexcept { return BRIDGE_STATE != nullptr; }

BridgeUse::BridgeUse() : bridge_(BRIDGE_STATE) {
  if (bridge_ == nullptr) panic("procedural macro API is used outside of a procedural macro");
  if (bridge_->in_use) panic("procedural macro API is used while it's already in use: BorrowMutError");
  bridge_->in_use = true;
}

Span Span::call_site() {
  // Held until the span is in the return value.
  BridgeUse use;
  return use->globals.call_site;
}

Span Span::resolved_at(Span at) const { return Span{requests::span_resolved_at(handle, at.handle)}; }

}  // namespace vornic::host
