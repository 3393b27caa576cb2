// libFuzzer entry over the renderer's one entry point: any text must give a
// well-formed SVG document or one of the documented errors, never a crash, a
// sanitizer report, a hang or a document an XML parser rejects. Built only by
// the optional clang configuration (see run.sh); the library itself knows
// nothing of it.

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "skedra/skedra.h"

namespace {

// Expat's message and line for a document it rejects, empty when it reads it.
std::string xml_error(std::string_view document) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  std::string error;
  bool last = false;
  while (!last) {
    const std::size_t chunk = std::min<std::size_t>(document.size(), INT_MAX / 2);
    last = chunk == document.size();
    if (XML_Parse(parser, document.data(), static_cast<int>(chunk), last ? 1 : 0) == XML_STATUS_ERROR) {
      error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser));
      break;
    }
    document.remove_prefix(chunk);
  }
  XML_ParserFree(parser);
  return error;
}

}  // namespace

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
    if (std::string error = xml_error(svg); !error.empty()) {
      std::fprintf(stderr, "render_diagram wrote malformed XML: %s\n", error.c_str());
      std::abort();
    }
  } catch (const std::runtime_error&) {
    // ParseError for invalid syntax; a kind this build does not draw
  } catch (const std::invalid_argument&) {
    // empty text, unknown theme name
  } catch (const std::length_error&) {
    // beyond the renderer's work limits
  }
  return 0;
}
