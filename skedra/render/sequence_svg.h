#pragma once

#include <string>

#include "skedra/ir/sequence_diagram.h"
#include "skedra/layout/sequence_layout.h"
#include "skedra/theme/theme.h"

namespace skedra {

// One standalone SVG document for a laid-out sequence diagram: lifelines,
// fragment boxes, activation bars, messages, notes, then the participants on
// top. Everything is drawn from the layout; the diagram is not read. `theme`
// null means DEFAULT_THEME.
std::string render_sequence_svg(const SequenceDiagram& diagram, const SequenceLayout& layout,
                                const Theme* theme = nullptr);

}  // namespace skedra
