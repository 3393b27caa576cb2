#pragma once

// Places class boxes on the layered engine: parents above children, every
// box at its own compartment size, relation lines ending on box side
// midpoints. Also owns the box metrics the class writer draws with.

#include <optional>
#include <string>

#include "skedra/ir/class_model.h"
#include "skedra/ir/diagram.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

inline constexpr double kClassHeaderHeight = 30.0;
inline constexpr double kClassAnnotationHeight = 16.0;
inline constexpr double kClassMemberLineHeight = 20.0;
inline constexpr double kClassBoxPaddingH = 10.0;
inline constexpr double kClassCharWidth = 8.0;
inline constexpr double kClassMinBoxWidth = 100.0;
// Class names are drawn bold at this size; their boxes are sized for it.
inline constexpr double kClassNameFontSize = 14.0;

// "+run() void", "-age: int", "+id": the visibility symbol, the name, "()"
// for a method, and the type when there is one.
std::string class_member_display(const ClassMember& member);

// Height of the name compartment: 30, or 46 with an annotation.
double class_header_height(const ClassNode& node);

// Width from the longest text at 8 per character (at least 100); height from
// the header and the two member compartments, each at least one row high.
TextSize measure_class_box(const ClassNode& node);

// One rect node per class, one edge per relation; inheritance and
// realization run from parent to child so that parents sit above.
Diagram class_diagram_to_flowchart(const ClassDiagram& diagram);

// Without a config: top to bottom, gaps 40 and 30.
LayoutResult layout_class_diagram(const ClassDiagram& diagram, const MeasureFn& measure_fn,
                                  const std::optional<LayoutConfig>& config = std::nullopt);

}  // namespace skedra
