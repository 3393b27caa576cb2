#pragma once

// Subgraph frames as columns of the layered layout: a frame stands over the
// layers its members span as one block, as wide as what it holds in its
// widest layer (its members, the lines between them, the frames nested in
// it) and its padding, and the other vertices of those layers stand beside
// it. A frame whose members lie in layers far apart then costs the room of
// its members, not the room of everything between them.

#include <limits>
#include <vector>

#include "skedra/ir/enums.h"
#include "skedra/ir/subgraph.h"
#include "skedra/layout/layout_graph.h"

namespace skedra {

struct FrameColumnSettings {
  double node_sep = 30.0;
  Direction direction = Direction::TB;
};

struct PlacedFrameColumns {
  Positions positions;
  // Across the layers, where the columns of the outermost frames begin and
  // end, padding and title bands included (left > right without frames):
  // what stands beside the component keeps clear of them, not just of its
  // vertices.
  double left = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
};

// Works on one component's layers in top-to-bottom coordinates (x across
// the layers, y along them), with the top-level subgraphs whose members it
// holds. A line's dummy vertex belongs to the innermost frame holding both
// its ends. Vertices keep their layers and their order in them; across the
// layers each keeps its place where nothing stands in its way and moves
// right as far as what stands left of it needs. Along the flow, the gaps
// before and after the layers where frames begin and end widen to hold
// their title bands and padding.
PlacedFrameColumns place_frame_columns(const Positions& positions, const LayerLists& layers, const Sizes& sizes,
                                       const DummyMap& dummies, const std::vector<const Subgraph*>& subgraphs,
                                       const FrameColumnSettings& settings);

}  // namespace skedra
