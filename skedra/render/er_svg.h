#pragma once

#include <string>

#include "skedra/ir/er_model.h"
#include "skedra/layout/layout_types.h"
#include "skedra/theme/theme.h"

namespace skedra {

// One standalone SVG document for a laid-out ER diagram: relationship lines
// with crow's-foot markers at both ends and boxed labels, then the entity
// boxes on top. The view box widens where a label sticks out at a side.
// `theme` null means DEFAULT_THEME.
std::string render_er_diagram(const ERDiagram& diagram, const LayoutResult& layout,
                              const Theme* theme = nullptr);

}  // namespace skedra
