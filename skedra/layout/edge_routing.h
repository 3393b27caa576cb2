#pragma once

// The last phase of the layered layout: every edge becomes a polyline from
// its source's border through its dummy vertices to its target's border, and
// every self-loop a fixed 13-point curve beside its node.

#include <utility>
#include <vector>

#include "skedra/layout/layout_graph.h"

namespace skedra {

inline constexpr double kBackEdgeFanSpacing = 12.0;

// Polylines for the unit edges and loops of one component, on final centre
// positions. `edge_pairs` are the diagram's (source, target) pairs by edge
// index; a vertex missing from `shapes` counts as a rectangle.
std::vector<EdgeLayout> route_edges(const EdgeList& unit_edges,
                                    const ReversedSet& reversed, const Positions& positions,
                                    const Sizes& sizes, const EdgeList& loops,
                                    const std::vector<std::pair<std::string, std::string>>& edge_pairs,
                                    Direction direction = Direction::TD,
                                    const ShapeMap* shapes = nullptr);

// Border points of source and target on the line between their centres.
std::pair<Point, Point> route_edge_on_boundary(Point source_centre, TextSize source_size,
                                               Point target_centre, TextSize target_size,
                                               NodeShape source_shape = NodeShape::rect,
                                               NodeShape target_shape = NodeShape::rect);

// Where the ray from (cx, cy) along (dx, dy) leaves the node: a diamond's
// outline for diamonds, the bounding box for every other shape.
Point boundary_point(double cx, double cy, double w, double h, double dx, double dy,
                     NodeShape shape = NodeShape::rect);
Point diamond_boundary_point(double cx, double cy, double w, double h, double dx, double dy);

// The 13 points of a self-loop: below the node for top-down layouts, above
// for BT, right for LR, left for RL.
std::vector<Point> self_loop_points(double cx, double cy, double w, double h,
                                    Direction direction);

}  // namespace skedra
