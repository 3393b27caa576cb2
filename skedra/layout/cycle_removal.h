#pragma once

// First phase of the layered layout: make the graph acyclic by turning round
// the edges that lead back onto the current depth-first search path.

#include "skedra/layout/layout_graph.h"

namespace skedra {

struct AcyclicGraph {
    EdgeList edges;     // the given edges in order, back edges turned round
    ReversedSet reversed;
};

// The search starts at each unvisited vertex in the given order and follows
// edges in their order, so which edge of a cycle turns depends on both.
AcyclicGraph remove_cycles(const std::vector<std::string>& vertices, const EdgeList& edges);

}  // namespace skedra
