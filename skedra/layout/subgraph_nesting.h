#pragma once

// Strict nesting of subgraph boxes, for diagrams whose groups are things in
// their own right (composite states): nodes and subgraphs are moved until
// any two boxes of the drawing, at any depth, are either apart or one holds
// the other. The layered layout reserves no room for a box's padding and
// title band, so without this a box can reach over a neighbour that is not
// its member, or over the layer above.

#include <string>
#include <vector>

#include "skedra/ir/enums.h"
#include "skedra/ir/subgraph.h"
#include "skedra/layout/layout_graph.h"

namespace skedra {

// Room left between two boxes that had to be moved apart.
inline constexpr double kNestingGap = 20.0;

// Works on final positions (after the direction transform). Innermost
// subgraphs first, the members of each subgraph, and the top-level
// subgraphs with the `loose` nodes, are handled as one scope each: an item
// (a node, or a nested subgraph with everything in it) that comes too close
// to one placed before it in the flow moves on along the flow, or across it
// to the right or downward, whichever is the shorter way. Dummy vertices do
// not move. Each node is moved with the first subgraph that lists it. A
// node keeps its size in `drawn_sizes` clear of other boxes where it has
// one there, while subgraph boxes are taken around the layout `sizes` as
// the final boxes are.
Positions nest_subgraph_boxes(const Positions& positions, const Sizes& sizes, const Sizes& drawn_sizes,
                              const std::vector<Subgraph>& subgraphs, const std::vector<std::string>& loose,
                              Direction direction, double gap = kNestingGap);

}  // namespace skedra
