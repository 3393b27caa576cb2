#pragma once

// Layered layout of boxes whose sizes the caller already knows (class and
// entity boxes): the engine places them with exactly those sizes reserved,
// every box is put back at its own size around its slot's centre, and every
// line is re-attached to the middle of a box side.

#include <optional>
#include <vector>

#include "skedra/ir/diagram.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

// How far a loop from a box back to itself reaches out of the box: inside
// the smallest gaps the engine leaves between layers and neighbours.
inline constexpr double kLoopReach = 18.0;

// Room across a layer a line passing it keeps for every further relation
// between the same two boxes, whose lines bow apart there.
inline constexpr double kPairLineRoom = 32.0;

// How many rows of labels the gap between two layers should hold: one, and
// one more for every two lines of the busiest box beyond the first (loops
// aside), whose lines fan out through one gap and whose labels must each
// find a spot by their own line there, four at most. Lines without a label
// count too: a label needs room between the lines beside its own.
std::size_t label_rows_between_layers(const Diagram& graph);

// Lays out `graph`, whose i-th node is a box of `box_sizes[i]`. The engine
// reserves at least its minimum node size around each box. `measure_fn`
// measures every other text the engine asks about.
LayoutResult layout_sized_boxes(const Diagram& graph, const std::vector<TextSize>& box_sizes,
                                const MeasureFn& measure_fn, const LayoutConfig& config,
                                double loop_reach = kLoopReach);

// The midpoint of the box side that faces `interior`, weighing the box's
// proportions; the point itself when `interior` is the box's centre.
Point snap_to_side_midpoint(Point point, const NodeLayout& box, Point interior);

// The route of a line from a box back to itself: a small loop round the
// box's top-right corner (bottom-right for bottom-to-top layers), which
// stays in the gaps the engine leaves beside and between layers.
std::vector<Point> corner_loop(const NodeLayout& box, Direction direction, double reach = kLoopReach);

// Routes of lines between boxes kept clear of the boxes of the layers they
// pass: a bend standing in a box (where the engine put a chain's box under
// its parent) moves beside it, a bend whose legs would cut a box's corner
// runs through its layer's band, and a leg that would cut a neighbour of its
// own box's layer leaves the band straight first. Loops are left as they are.
void keep_routes_clear(std::vector<EdgeLayout>& edges, const OrderedMap<std::string, NodeLayout>& boxes,
                       Direction direction);

// Both ends of every edge with two or more points snapped to side midpoints
// of the boxes of their ends (source first; a two-point edge's target end
// looks at the already snapped source end).
std::vector<EdgeLayout> reattach_edges_to_sides(const std::vector<EdgeLayout>& edges,
                                                const OrderedMap<std::string, NodeLayout>& boxes);

}  // namespace skedra
