/*
 * Reads the call site from the bridge in use, while `resolved_at` obtains its position through a
 * request.
 */
#include "host/span.hpp"

#include "host/bridge.hpp"
#include "host/request.hpp"

namespace vornic::host {

Span Span::call_site() {
  BridgeUse use;
  return use->globals.call_site;
}

Span Span::resolved_at(Span at) const { return Span{requests::span_resolved_at(handle, at.handle)}; }

}  // namespace vornic::host
