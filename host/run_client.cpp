#include "host/run_client.hpp"

#include "base/optional.hpp"
#include "base/text.hpp"
#include "host/call/panic.hpp"
#include "host/call/symbol.hpp"
#include "host/call/wire.hpp"

namespace vornic::host {
namespace {

// Handles are checked before either is adopted, so that a bad second one
// leaves no stream to release without a bridge.
std::uint32_t read_input_handle(Reader& r) {
  std::uint32_t h = r.u32();
  if (h == 0) panic("called `Option::unwrap()` on a `None` value");
  return h;
}

void write_failure(OwnedBuffer& out, const Optional<Text>& text) {
  out.clear();
  Writer w(out);
  w.none();  // Err
  if (text) {
    w.some();
    w.str(*text);
  } else {
    w.none();
  }
}

// The serving part of a call, from reading its inputs to writing its reply;
// may unwind.
void serve(OwnedBuffer& frame_buffer, const BridgeConfig& config, AttributeMacro macro) {
  maybe_install_panic_hook(config.force_show_panics);
  Symbol::invalidate_all();

  Reader r(frame_buffer.data(), frame_buffer.size());
  ExpnGlobals globals{Span{r.u32()}, Span{r.u32()}, Span{r.u32()}};
  std::uint32_t arguments_handle = read_input_handle(r);
  std::uint32_t item_handle = read_input_handle(r);
  TokenStream arguments = TokenStream::adopt(arguments_handle);
  TokenStream item = TokenStream::adopt(item_handle);

  Bridge bridge;
  bridge.buffer = vornic::move(frame_buffer);  // the frame keeps an empty one of its own
  bridge.request = config.request;
  bridge.context = config.context;
  bridge.globals = globals;

  std::uint32_t output_handle = 0;
  {
    RestoreOnDrop restore(&bridge);
    // Declared after `restore`: when the call fails from here on, the output
    // is released while the bridge is still current.
    TokenStream output = macro(vornic::move(arguments), vornic::move(item));
    if (bridge.deferred_failure) {
      Optional<Text> text = vornic::move(*bridge.deferred_failure);
      resume_unwind(vornic::move(text));
    }
    output_handle = output.release();
  }

  frame_buffer = vornic::move(bridge.buffer);
  frame_buffer.clear();
  Writer w(frame_buffer);
  w.some();  // Ok
  if (output_handle != 0) {
    w.some();
    w.u32(output_handle);
  } else {
    w.none();
  }
}

}  // namespace

Buffer run_client(BridgeConfig config, AttributeMacro macro) noexcept {
  OwnedBuffer buffer(config.input);
  try {
    try {
      serve(buffer, config, macro);
    } catch (const Panic& p) {
      write_failure(buffer, p.text);
    } catch (...) {
      // Any other payload carries no text.
      write_failure(buffer, {});
    }
  } catch (...) {
    // Writing the failure reply itself failed; nothing sane is left to
    // send. Report it as a failure that cannot unwind, then stop.
    panic_abort("vornic_macros could not write its failure reply");
  }
  Symbol::invalidate_all();
  return buffer.release();
}

}  // namespace vornic::host
