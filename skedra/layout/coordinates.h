#pragma once

// Geometry of the layered layout in top-to-bottom space: centre points per
// layer, channels beside the drawing for back edges, straight parent-child
// chains, and the turn to the requested direction. Each phase returns new
// positions and leaves its input alone.

#include "skedra/ir/enums.h"
#include "skedra/layout/layout_graph.h"

namespace skedra {

inline constexpr double kBackEdgeChannelOffset = 30.0;

// Stacks the layers downward, rank_sep apart, each as deep as its deepest
// vertex (its widest in horizontal mode, used for LR and RL, where the layer
// axis becomes x); within a layer vertices go left to right node_sep apart,
// every layer centred on the widest.
Positions assign_coordinates(const LayerLists& layers, const Sizes& sizes, double rank_sep, double node_sep,
                             bool horizontal = false);

// Moves the dummy vertices of back edges into channels right of each layer's
// rightmost real vertex, one channel per reversed edge in index order, when
// at least two reversed edges have dummies.
Positions offset_back_edge_dummies(const Positions& positions, const Sizes& sizes, const LayerLists& layers,
                                   const DummyMap& dummies, const ReversedSet& reversed,
                                   double channel_offset = kBackEdgeChannelOffset);

// A vertex lined up under its parent keeps this far from a line passing
// beside it in its layer.
inline constexpr double kChainLineGap = 10.0;

// Moves a real vertex under its parent when each is the other's only real
// neighbour between their two layers, or towards it as far as the vertex
// keeps at least `gap` from the neighbour boxes in its layer and `line_gap`
// from the lines passing there (sized by `sizes`, across the layer).
Positions align_parent_child_chains(const Positions& positions, const LayerLists& layers,
                                    const EdgeList& acyclic_edges, const DummyMap& dummies, const Sizes& sizes,
                                    double gap, double line_gap = kChainLineGap);

// Maps top-to-bottom centres to the direction; sizes never change.
Positions apply_direction(const Positions& positions, Direction direction);

}  // namespace skedra
