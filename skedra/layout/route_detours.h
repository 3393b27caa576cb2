#pragma once

// Lines taken round the boxes they do not join. Nesting composites moves
// boxes along the flow after the layering, so a line between two boxes of
// neighbouring layers may come to run across several bands of the drawing,
// straight through whatever stands in them now.

#include <functional>
#include <string>
#include <vector>

#include "skedra/ir/ordered_map.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

// How far a detour keeps from the box it goes round.
inline constexpr double kDetourMargin = 10.0;

// Every leg of a route that passes through a box other than the route's
// own two ends goes round that box instead: by two bends beside it, on the
// side whose way passes fewer other boxes, else the shorter. A box the line
// only grazes does not count; a bend standing in a box is dropped, and
// bends of detours that a straight leg can do without are left out again.
// Loops, and routes that detours do not clear of every box, are left as
// they are. A route that carries several lines, drawn bowed apart beside
// it, goes round boxes it passes a few pixels off too, and keeps
// `room(route)` from the boxes it goes round.
void detour_round_boxes(std::vector<EdgeLayout>& edges, const OrderedMap<std::string, NodeLayout>& boxes,
                        const std::function<double(const EdgeLayout&)>& room = {});

}  // namespace skedra
