// The invocation frame: one call from the compiler becomes one call of a
// macro function, and its result (or its failure) one reply.
#pragma once
#include "host/call/bridge.hpp"
#include "host/tokens/token_stream.hpp"

namespace vornic::host {

using AttributeMacro = TokenStream (*)(TokenStream arguments, TokenStream item);

// Never lets an exception out: every failure becomes a failure reply.
Buffer run_client(BridgeConfig config, AttributeMacro macro) noexcept;

}  // namespace vornic::host
