// libFuzzer entry over the renderer's one entry point: any text must give an
// SVG document or one of the documented errors, never a crash, a sanitizer
// report or a hang. Built only by the optional clang configuration (see
// run.sh); the library itself knows nothing of it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "skedra/skedra.h"

// The first rendering builds the renderer's static tables (icons, themes),
// a one-time cost of the process that would otherwise count against the
// time-out of whichever input happens to run first.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  for (const char* warm_up : {"graph TD\n  A[fa:fa-book Start] --> B", "sequenceDiagram\n  A->>B: hi"}) {
    try {
      skedra::render_diagram(warm_up);
    } catch (const std::exception&) {
      // only the side effect matters
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  try {
    std::string svg = skedra::render_diagram(source);
    if (svg.empty()) std::abort();
  } catch (const std::runtime_error&) {
    // ParseError for invalid syntax; a kind this build does not draw
  } catch (const std::invalid_argument&) {
    // empty text, unknown theme name
  } catch (const std::length_error&) {
    // beyond the renderer's work limits
  }
  return 0;
}
