#pragma once

#include <string>

#include "skedra/ir/class_model.h"
#include "skedra/layout/layout_types.h"
#include "skedra/theme/theme.h"

namespace skedra {

// One standalone SVG document for a laid-out class diagram: relation lines
// with UML end markers, cardinalities and labels, then the three-compartment
// class boxes on top. `theme` null means DEFAULT_THEME.
std::string render_class_diagram(const ClassDiagram& diagram, const LayoutResult& layout,
                                 const Theme* theme = nullptr);

}  // namespace skedra
