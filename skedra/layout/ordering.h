#pragma once

// Order of the vertices within each layer: barycentre sweeps to reduce
// crossings, and keeping the members of one subgraph next to each other.

#include <optional>

#include "skedra/ir/subgraph.h"
#include "skedra/layout/layout_graph.h"

namespace skedra {

inline constexpr int kCrossingSweeps = 4;

// Each sweep orders every layer by the mean position of its parents (going
// down), then by that of its children (going up); a vertex without any keeps
// its own position as its value, and ties keep their order. The order of the
// last upward pass is the result; no crossing count is kept.
LayerLists crossing_minimization(const LayerLists& layers, const EdgeList& unit_edges, int sweeps = kCrossingSweeps);

// Node id -> id of the innermost subgraph that lists it; where unrelated
// subgraphs list one node, the one walked last wins.
using SubgraphMembership = OrderedMap<std::string, std::string>;
SubgraphMembership build_node_to_subgraph_map(const std::vector<Subgraph>& subgraphs);

// Within each layer, gathers the vertices into groups by innermost subgraph
// (vertices of no subgraph form one group); groups follow the order of their
// first member, members keep their order. `dummies`, where given, names
// the subgraph of line vertices that `membership` does not list.
LayerLists group_subgraph_nodes_in_layers(const LayerLists& layers, const SubgraphMembership& membership,
                                          const SubgraphMembership* dummies = nullptr);

}  // namespace skedra
