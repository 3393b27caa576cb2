#pragma once

#include <string>

namespace skedra {

// PNG output comes from a plug-in module (librsvg and cairo, about fifty
// shared libraries) that is loaded only when a PNG is asked for, so an SVG
// render does not pay for mapping them. Installs a rasteriser that loads the
// module at `module_path` on first use (empty: the module beside the program,
// then in ../lib/skedra). A build without the module installs nothing, and PNG
// output reports that it is unavailable; a module or library missing at run
// time makes the PNG conversion fail with the same explanation.
void install_png_support(const std::string& module_path = {});

}  // namespace skedra
