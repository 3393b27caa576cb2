#pragma once

#include <string>

#include "skedra/ir/state_model.h"
#include "skedra/layout/layout_types.h"
#include "skedra/theme/theme.h"

namespace skedra {

// One standalone SVG document for a laid-out state diagram: composite boxes,
// labelled transitions, the states by their kind, and notes beside their
// states (the view box grows to hold every note). `theme` null means
// DEFAULT_THEME.
std::string render_state_svg(const StateDiagram& diagram, const LayoutResult& layout,
                             const Theme* theme = nullptr);

}  // namespace skedra
