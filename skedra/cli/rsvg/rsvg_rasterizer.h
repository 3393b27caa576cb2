#pragma once

#include <string>
#include <string_view>

namespace skedra {

// PNG bytes of an SVG document at its own width and height (librsvg and
// cairo). Throws std::runtime_error when the SVG cannot be read.
std::string rasterize_svg_with_rsvg(std::string_view svg);

}  // namespace skedra
