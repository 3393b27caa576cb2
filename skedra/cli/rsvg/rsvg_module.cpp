/*
 * Exports the C entry that hands the tool its librsvg rasteriser.
 */
#include "skedra/cli/rsvg/rsvg_module.h"

#include "skedra/cli/rsvg/rsvg_rasterizer.h"

extern "C" __attribute__((visibility("default"))) PngRasterizeFunction skedra_png_rasterizer() {
  return &skedra::rasterize_svg_with_rsvg;
}
