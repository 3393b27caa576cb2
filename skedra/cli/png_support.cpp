#include "skedra/cli/png_support.h"

#include "skedra/skedra.h"

#ifdef SKEDRA_HAVE_RSVG
#include "skedra/cli/rsvg/rsvg_rasterizer.h"
#endif

namespace skedra {

void install_png_support() {
#ifdef SKEDRA_HAVE_RSVG
  install_svg_rasterizer(&rasterize_svg_with_rsvg);
#endif
}

}  // namespace skedra
