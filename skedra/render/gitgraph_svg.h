#pragma once

#include <string>

#include "skedra/ir/git_graph.h"
#include "skedra/layout/gitgraph_layout.h"
#include "skedra/theme/theme.h"

namespace skedra {

// One standalone SVG document: lanes, merge and cherry-pick connectors,
// commit dots, id labels, tag badges and branch names. The built-in default
// theme (that very instance) keeps a palette of its own; any other theme
// lends its colours and font. `theme` null means DEFAULT_THEME.
std::string render_gitgraph_svg(const GitGraph& graph, const GitGraphLayout& layout,
                                const Theme* theme = nullptr);

}  // namespace skedra
