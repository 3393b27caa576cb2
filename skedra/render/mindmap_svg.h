#pragma once

#include <string>

#include "skedra/ir/mindmap.h"
#include "skedra/layout/mindmap_layout.h"
#include "skedra/theme/theme.h"

namespace skedra {

// One standalone SVG document: curved branches first, then the node shapes
// and labels over them. Mindmaps keep their own palette, so `theme` has no
// effect.
std::string render_mindmap_svg(const MindmapDiagram& diagram, const MindmapLayoutResult& layout,
                               const Theme* theme = nullptr);

// Mixes a "#rrggbb" colour with white by `factor`.
std::string lighten_color(std::string_view hex, double factor = 0.3);

}  // namespace skedra
