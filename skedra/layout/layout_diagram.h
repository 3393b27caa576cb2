#pragma once

// The layered (Sugiyama) layout of a node-and-edge diagram: sizes every node
// by its label and shape, lays each connected component out in layers,
// places the components side by side, applies subgraph and diagram
// directions, and routes every edge.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "skedra/ir/diagram.h"
#include "skedra/layout/layout_graph.h"

namespace skedra {

inline constexpr double kNodeFontSize = 16.0;
inline constexpr double kNodePaddingH = 32.0;
inline constexpr double kNodePaddingV = 16.0;
inline constexpr double kNodeMinWidth = 70.0;
inline constexpr double kNodeMinHeight = 42.0;
inline constexpr double kMaxTextWidth = 200.0;
inline constexpr double kCirclePad = 8.0;
inline constexpr double kCylinderRy = 10.0;

// Without a config: gaps 40 and 30 and the diagram's own direction. Throws
// std::invalid_argument for an edge end that names neither a node nor a
// subgraph.
LayoutResult layout_diagram(const Diagram& diagram, const MeasureFn& measure_fn,
                            const std::optional<LayoutConfig>& config = std::nullopt);

// Moves everything drawn (boxes, routes, subgraph boxes) so that nothing
// lies left of or above 0, and sets the width and height to what it covers.
void fit_layout_to_origin(LayoutResult& result);

// A node's box size for its label (measured at 16 px, long labels without
// line breaks wrapped at 200) and its shape.
TextSize node_size(const std::string& label, NodeShape shape, const MeasureFn& measure_fn);

struct PreprocessedEdges {
  EdgeList edges;  // distinct ordered pairs of two different ends, first kept
  EdgeList loops;  // every self-loop
};
PreprocessedEdges preprocess_edges(const std::vector<std::pair<std::string, std::string>>& pairs);

// Connected components over the edges taken as undirected, in the order of
// their first vertex, each listing its vertices in vertex order.
std::vector<std::vector<std::string>> find_components(const std::vector<std::string>& vertices,
                                                      const EdgeList& edges);

}  // namespace skedra
