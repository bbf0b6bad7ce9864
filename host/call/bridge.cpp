/*
 * Holds the thread's bridge pointer and the check that admits one use of it at a time.
 */
#include "host/call/bridge.hpp"

#include "host/call/panic.hpp"

namespace vornic::host {

constinit thread_local Bridge* BRIDGE_STATE = nullptr;

bool is_available() noexcept { return BRIDGE_STATE != nullptr; }

BridgeUse::BridgeUse() : bridge_(BRIDGE_STATE) {
  // Null is ruled out before in_use is read through the pointer.
  if (bridge_ == nullptr) panic("procedural macro API is used outside of a procedural macro");
  if (bridge_->in_use) panic("procedural macro API is used while it's already in use: BorrowMutError");
  bridge_->in_use = true;
}

}  // namespace vornic::host
