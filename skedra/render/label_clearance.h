#pragma once

// Keeps a relation's label off the ends of its line: off the arrowhead, off
// the point where the line meets its box and off the texts written at the
// ends (multiplicities). Layers are only a few dozen pixels apart, so on a
// short line a label at the middle would cover all of it.

#include <functional>
#include <vector>

#include "skedra/layout/layout_types.h"
#include "skedra/render/edge_renderer.h"

namespace skedra {

// The box a label must leave free at one end of a route: the end point
// grown by a small margin and, with `head` above 0, that much of the route
// before the end (where an arrowhead is drawn).
Box route_end_zone(const std::vector<Point>& points, bool at_target, double head);

// The centre of a label box of that size: `preferred` when the box there is
// not `blocked`; else the first clear spot near the route's middle, at
// `lift` from a point of the route (the same lift as `preferred` has from
// the middle); else beside the middle at growing distances, first on the
// side that apply_bidi_offsets moves a route to, then on the other;
// `preferred` when nothing is clear.
Point clear_label_centre(const std::vector<Point>& points, Point preferred, Point lift, double width,
                         double height, const std::function<bool(const Box&)>& blocked);

}  // namespace skedra
