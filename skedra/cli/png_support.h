#pragma once

namespace skedra {

// Installs the librsvg rasteriser when this build has it; otherwise PNG
// output reports that it is unavailable.
void install_png_support();

}  // namespace skedra
