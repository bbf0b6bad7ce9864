// A run entry for any attribute-macro function, built the way the plug-in
// builds its own: the function goes through the real invocation frame.
#pragma once
#include "host/run_client.hpp"

namespace vornic::testhost {

template <host::AttributeMacro Macro>
host::Buffer run_entry_of(host::BridgeConfig config) noexcept {
  return host::run_client(config, Macro);
}

}  // namespace vornic::testhost
