#pragma once

// Places entity boxes on the layered engine with room between neighbours
// for the relationship labels, every box at its own size, lines ending on
// box side midpoints. Also owns the entity box metrics the ER writer uses.

#include <optional>
#include <string>

#include "skedra/ir/diagram.h"
#include "skedra/ir/er_model.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

inline constexpr double kEntityHeaderHeight = 22.0;
inline constexpr double kEntityAttrLineHeight = 16.0;
inline constexpr double kEntityBoxPaddingH = 10.0;
inline constexpr double kEntityCharWidth = 6.0;
inline constexpr double kEntityMinBoxWidth = 50.0;
inline constexpr double kEntityMinBoxHeight = 26.0;
// Entity names are drawn bold at this size; their boxes are sized for it.
inline constexpr double kEntityNameFontSize = 12.0;
inline constexpr double kRelationshipLabelCharWidth = 7.0;
inline constexpr double kRelationshipLabelInset = 4.0;
inline constexpr double kRelationshipLabelGap = 12.0;

// "string id PK": type, name and the key when there is one.
std::string er_attribute_display(const ERAttribute& attribute);

// Width of a relationship label's box: 7 per character plus the insets.
double er_label_box_width(const std::string& label);

TextSize measure_er_entity_box(const EREntity& entity);

// One rect node per entity, one edge per relationship from source to target.
Diagram er_diagram_to_flowchart(const ERDiagram& diagram);

// Without a config the node gap grows to fit the widest label (at least 50).
LayoutResult layout_er_diagram(const ERDiagram& diagram, const MeasureFn& measure_fn,
                               const std::optional<LayoutConfig>& config = std::nullopt);

}  // namespace skedra
