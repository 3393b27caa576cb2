#pragma once

// Strict nesting of subgraph boxes, for diagrams whose groups are things in
// their own right (composite states): nodes and subgraphs are moved until
// any two boxes of the drawing, at any depth, are either apart or one holds
// the other. The layered layout reserves no room for a box's padding and
// title band, so without this a box can reach over a neighbour that is not
// its member, or over the layer above.

#include <string>
#include <unordered_map>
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
// Opens room along the flow for every subgraph's frame: everything from the
// layer of a subgraph's first members on moves on by the frame's padding and
// title band, and everything past its last members by its padding. Boxes,
// and the dummy vertices of lines with them, keep the gaps the layering gave
// them between layers (the room of the labels there) with the frames in
// place; moving the frames' neighbours apart afterwards would take that room
// and leave the lines' dummies behind.
Positions open_frame_bands(const Positions& positions, const std::vector<Subgraph>& subgraphs, Direction direction);

// Keeps every subgraph's frame clear of the vertices beside it in the layers
// its members span, before any edge is routed: the vertices of a layer on
// either side of the subgraph's own (its members, the dummies of lines
// between them) move outward, with all beyond them in that layer, until they
// keep `gap` from the frame, frames round them included. Works on one
// component's layers in top-to-bottom coordinates, with the top-level
// subgraphs whose members it holds; the layers keep their order. Moving the neighbours after the routing would leave the lines'
// dummies behind, standing in boxes.
// A neighbour with lines to the frame's members keeps `per_line` more for
// every line but one (`lines_at`: each node's lines by their other ends,
// once per line), for the lines and their labels between it and the frame.
struct FrameGap {
  double gap = 0.0;
  double per_line = 0.0;
  const std::unordered_map<std::string, std::vector<std::string>>* lines_at = nullptr;
};
Positions clear_frames_in_layers(const Positions& positions, const LayerLists& layers, const Sizes& sizes,
                                 const DummyMap& dummies, const std::vector<const Subgraph*>& subgraphs,
                                 const FrameGap& gap);

// With `across_only` a node moves only across the flow, keeping its layer
// (a frame still moves either way).
Positions nest_subgraph_boxes(const Positions& positions, const Sizes& sizes, const Sizes& drawn_sizes,
                              const std::vector<Subgraph>& subgraphs, const std::vector<std::string>& loose,
                              Direction direction, double gap = kNestingGap, bool across_only = false);

}  // namespace skedra
