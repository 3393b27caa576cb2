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
