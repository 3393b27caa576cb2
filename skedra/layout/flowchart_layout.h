#pragma once

// The flowchart's layered layout: the engine's layout with gaps between the
// layers that hold a label by its line, lines kept clear of the nodes they
// do not join, and loops that stay in the gaps beside their node.

#include "skedra/ir/diagram.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

// The layout of the flowchart with the engine's gaps, the gap between two
// layers widened to hold its edge labels by their lines: the largest label
// (or the labels of repeated edges, bowed apart, one after another), a
// row more, and room for a line's ends; then
// keep_flowchart_routes_clear; and the lines of a wide labelled fan, which
// run too flat for a label by each, end in drops square onto their nodes
// with a label's room beside each (the gap opening by it). With `wider`
// above 1, the gaps sized for labels are that many times as wide: room for
// labels whose lines cross or crowd one another in a gap.
LayoutResult layout_flowchart(const Diagram& diagram, const MeasureFn& measure_fn, double wider = 1.0);

// Moves the layout's routes off the nodes they do not join: a loop, which
// the engine hangs far below (or beside) its node over the next layer,
// becomes a small loop round a corner of its node, each loop of one node
// round another corner, those that the other lines pass least first; the
// bends and ends of the other routes keep clear of the nodes of the layers
// they pass. Subgraph frames are no obstacle.
void keep_flowchart_routes_clear(LayoutResult& layout, const Diagram& diagram);

}  // namespace skedra
