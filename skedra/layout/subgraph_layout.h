#pragma once

// Subgraph geometry of the layered layout: members turned into a subgraph's
// own direction, sibling subgraphs pushed apart, boxes with a title band, and
// the border crossing used to attach edges to a subgraph's box.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "skedra/ir/subgraph.h"
#include "skedra/layout/layout_graph.h"

namespace skedra {

inline constexpr double kSubgraphPadding = 20.0;
inline constexpr double kSubgraphTitleHeight = 24.0;
inline constexpr double kSubgraphGap = 30.0;
inline constexpr double kSubgraphTitleFontSize = 12.0;
inline constexpr double kSubgraphTitleMargin = 8.0;
inline constexpr double kSubgraphTitlePadding = 16.0;
inline constexpr double kProxyGap = 10.0;
// The indexes that find the lines across frames' title rows have cells
// about a frame wide where the lines' pieces are longer, and a piece
// passes so many cells at most on average.
inline constexpr double kTitleRowCell = 128.0;
inline constexpr double kTitleRowCellsPerPiece = 16.0;

// Node ids listed by the subgraph and every subgraph nested in it.
std::vector<std::string> collect_all_subgraph_node_ids(const Subgraph& subgraph);
// Ids of all subgraphs at any depth.
std::vector<std::string> collect_all_subgraph_ids(const std::vector<Subgraph>& subgraphs);

Positions apply_subgraph_directions(const Positions& positions,
                                      const std::vector<Subgraph>& subgraphs,
                                      Direction diagram_direction);

// With `nested` false, only the given siblings are stepped apart, not the
// subgraphs nested in them.
Positions separate_subgraphs(const Positions& positions, const Sizes& sizes,
                               const std::vector<Subgraph>& subgraphs,
                               double padding = kSubgraphPadding,
                               double title_height = kSubgraphTitleHeight,
                               double gap = kSubgraphGap, Direction direction = Direction::TB,
                               bool nested = true);

// Boxes of every subgraph with content, computed from the node boxes; nested
// boxes are computed (and recorded) before the box that holds them.
OrderedMap<std::string, SubgraphLayout> compute_subgraph_layouts(
    const std::vector<Subgraph>& subgraphs, const OrderedMap<std::string, NodeLayout>& node_boxes,
    double padding = kSubgraphPadding);

// The width a frame needs for its title, which is drawn bold, with its
// margins.
double subgraph_title_width(const std::string& title);

// The box of a subgraph whose content (its member nodes and nested boxes)
// spans left..right and top..bottom: `padding` around it, the title band on
// top, at least as wide as the title.
SubgraphLayout box_around_content(const Subgraph& subgraph, double left, double top, double right,
                                  double bottom, double padding = kSubgraphPadding);

// Where the line from `inside` through `outside` crosses the box's border.
std::optional<Point> clip_to_rect_boundary(Point inside, Point outside, double x, double y,
                                           double width, double height);
// The meeting point of the infinite line through a and b with segment c-d.
std::optional<Point> line_segment_intersect(Point a, Point b, Point c, Point d);

}  // namespace skedra
