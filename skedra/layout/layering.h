#pragma once

// Layers of the layered layout: longest path from the sources, then long
// edges broken into chains of dummy vertices so that every edge joins two
// consecutive layers.

#include <cstddef>

#include "skedra/layout/layout_graph.h"

namespace skedra {

// Layer of every vertex: 0 without predecessors, else one below its lowest
// predecessor. Entries are made in depth-first pre-order over predecessors,
// started from each vertex in the given order.
LayerMap longest_path_layering(const std::vector<std::string>& vertices, const EdgeList& acyclic_edges);

struct DummyExpansion {
    LayerMap layers;     // the given map, dummies appended in creation order
    EdgeList unit_edges; // every edge now spans exactly one layer
    DummyMap dummies;
};

// Every dummy vertex costs work in each ordering sweep; long back edges of a
// long chain ask for their count squared. One layout call creates at most
// this many.
inline constexpr std::size_t kMaxDummyVertices = 20000;

// Replaces each edge spanning more than one layer by a chain through new 1x1
// dummy vertices, one per intermediate layer, every link keeping the index.
// Throws std::length_error when that would pass kMaxDummyVertices.
DummyExpansion insert_dummy_nodes(const LayerMap& layers, const EdgeList& acyclic_edges, DummyIdSource& ids);

// One list per layer (one empty list for an empty map), each in layer-map
// order: real vertices as layering made them, then dummies as created.
LayerLists build_layer_lists(const LayerMap& layers);

}  // namespace skedra
