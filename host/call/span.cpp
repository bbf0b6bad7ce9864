/*
 * Answers the call-site position from the globals of the bridge in use.
 */
#include "host/call/span.hpp"

#include "host/call/bridge.hpp"

namespace vornic::host {

Span Span::call_site() {
  BridgeUse use;
  return use->globals.call_site;
}

}  // namespace vornic::host
