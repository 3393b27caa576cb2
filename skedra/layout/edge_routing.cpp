/*
 * Turns a component's laid-out unit edges into drawable polylines. route_edges first rebuilds each
 * original edge as a chain of vertices by following its unit edges from one end. It then gives
 * reversed edges that share a target a sideways fan offset, and cuts each chain's ends at its end
 * nodes' outlines through route_edge_on_boundary, boundary_point and diamond_boundary_point.
 * Self-loops skip the chain step and get a fixed curve from self_loop_points. Missing positions,
 * sizes or shapes fall back to the origin, zero size and a rectangle.
 */
#include "skedra/layout/edge_routing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

namespace skedra {

namespace {

// A loop reaches 1.85 times the node's height below it, or 1.85 times its width beside it in LR
// and RL.
constexpr double kLoopDrop = 1.85;

NodeShape shape_of(const ShapeMap* shapes, const std::string& id) {
  if (shapes == nullptr) return NodeShape::rect;
  auto found = shapes->find(id);
  return found == shapes->end() ? NodeShape::rect : found->second;
}

Point position_or_origin(const Positions& positions, const std::string& id) {
  const Point* found = positions.find(id);
  return found == nullptr ? Point{0, 0} : *found;
}

TextSize size_of(const Sizes& sizes, const std::string& id) {
  const TextSize* found = sizes.find(id);
  return found == nullptr ? TextSize{0, 0} : *found;
}

struct Chain {
  std::size_t index = 0;
  std::vector<std::string> vertices;
};

std::vector<Chain> build_chains(const EdgeList& unit_edges,
                                const ReversedSet& reversed,
                                const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::unordered_map<std::size_t, std::unordered_map<std::string, std::string>> next_by_index;
  // Unit edges sharing an index are the pieces of one original edge; per index, each source maps
  // to its next vertex.
  for (const auto& edge : unit_edges) next_by_index[edge.index][edge.source] = edge.target;

  std::vector<Chain> chains;
  std::unordered_set<std::size_t> seen;
  for (const auto& edge : unit_edges) {
    // Chains come out once per edge index, in the order each index first appears in unit_edges.
    if (!seen.insert(edge.index).second) continue;
    const auto& [source, target] = pairs.at(edge.index);
    bool is_reversed = reversed.count(edge.index) != 0;
    // A reversed edge's pieces run from its original target to its original source, so the walk
    // starts at the target.
    const std::string& start = is_reversed ? target : source;
    const std::string& end = is_reversed ? source : target;
    const auto& next = next_by_index[edge.index];
    Chain chain{edge.index, {start}};
    std::unordered_set<std::string> visited{start};
    std::string current = start;
    while (current != end) {
      auto found = next.find(current);
      // The walk stops at a missing link or at a vertex seen before. The end is then appended
      // directly, so every chain finishes at its end vertex. A chain whose start is its end has
      // one vertex and later falls back to a straight line.
      if (found == next.end() || visited.count(found->second) != 0) break;
      current = found->second;
      visited.insert(current);
      chain.vertices.push_back(current);
    }
    if (chain.vertices.back() != end) chain.vertices.push_back(end);
    chains.push_back(std::move(chain));
  }
  return chains;
}

std::map<std::size_t, double> fan_offsets(const std::vector<Chain>& chains, const ReversedSet& reversed,
                                  const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::map<std::string, std::vector<std::size_t>> by_target;
  for (const auto& chain : chains) {
    if (reversed.count(chain.index) == 0) continue;
    // Grouped by original target, which is where the reversed polyline ends once it is turned
    // back.
    by_target[pairs.at(chain.index).second].push_back(chain.index);
  }
  std::map<std::size_t, double> offsets;
  for (auto& [target, indices] : by_target) {
    if (indices.size() < 2) continue;
    std::sort(indices.begin(), indices.end());
    double n = static_cast<double>(indices.size());
    for (std::size_t rank = 0; rank < indices.size(); ++rank) {
      // Ranks are centred on zero: three edges into one target get -12, 0 and 12, and two get -6
      // and 6. A lone reversed edge gets no offset.
      offsets[indices[rank]] = (static_cast<double>(rank) - (n - 1) / 2) * kBackEdgeFanSpacing;
    }
  }
  return offsets;
}

}  // namespace

std::vector<EdgeLayout> route_edges(const EdgeList& unit_edges,
                                    const ReversedSet& reversed, const Positions& positions,
                                    const Sizes& sizes, const EdgeList& loops,
                                    const std::vector<std::pair<std::string, std::string>>& edge_pairs,
                                    Direction direction, const ShapeMap* shapes) {
  std::vector<EdgeLayout> result;
  auto chains = build_chains(unit_edges, reversed, edge_pairs);
  auto offsets = fan_offsets(chains, reversed, edge_pairs);
  for (const auto& chain : chains) {
    const auto& [source, target] = edge_pairs.at(chain.index);
    std::vector<Point> points;
    const auto& vertices = chain.vertices;
    bool all_positioned = std::all_of(vertices.begin(), vertices.end(), [&](const std::string& v) {
      return positions.contains(v);
    });
    // Only the first and last vertices are cut at their outlines, each towards its neighbour in
    // the chain; dummy vertices in between are used as plain centre points.
    if (vertices.size() >= 2 && all_positioned) {
      const auto& first = vertices[0];
      const auto& second = vertices[1];
      auto [first_point, ignored] = route_edge_on_boundary(
          positions.at(first), size_of(sizes, first), positions.at(second), size_of(sizes, second),
          shape_of(shapes, first), shape_of(shapes, second));
      (void)ignored;
      points.push_back(first_point);
      for (std::size_t i = 1; i + 1 < vertices.size(); ++i) points.push_back(positions.at(vertices[i]));
      const auto& last = vertices.back();
      const auto& before = vertices[vertices.size() - 2];
      auto [ignored_too, last_point] = route_edge_on_boundary(
          positions.at(before), size_of(sizes, before), positions.at(last), size_of(sizes, last),
          shape_of(shapes, before), shape_of(shapes, last));
      (void)ignored_too;
      points.push_back(last_point);
    }
    // If a chain vertex has no position, or the chain has one vertex, the edge becomes a straight
    // line between the two centres, with a missing position taken as the origin.
    if (points.size() < 2) {
      points = {position_or_origin(positions, source), position_or_origin(positions, target)};
    }
    // Reversing restores source-to-target order for edges laid out backwards, after which the fan
    // offset shifts only the end point at the target.
    if (reversed.count(chain.index) != 0) std::reverse(points.begin(), points.end());
    if (auto found = offsets.find(chain.index); found != offsets.end()) {
      points.back().x += found->second;
    }
    result.push_back({std::move(points), source, target});
  }
  for (const auto& loop : loops) {
    Point centre = position_or_origin(positions, loop.source);
    TextSize size = size_of(sizes, loop.source);
    result.push_back({self_loop_points(centre.x, centre.y, size.width, size.height, direction),
                      loop.source, loop.source});
  }
  return result;
}

std::pair<Point, Point> route_edge_on_boundary(Point source_centre, TextSize source_size,
                                               Point target_centre, TextSize target_size,
                                               NodeShape source_shape, NodeShape target_shape) {
  double dx = target_centre.x - source_centre.x;
  double dy = target_centre.y - source_centre.y;
  // Coincident centres give no direction, so the line runs from the source's bottom midpoint to
  // the target's top midpoint.
  if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) {
    return {{source_centre.x, source_centre.y + source_size.height / 2},
            {target_centre.x, target_centre.y - target_size.height / 2}};
  }
  return {boundary_point(source_centre.x, source_centre.y, source_size.width, source_size.height,
                         dx, dy, source_shape),
          boundary_point(target_centre.x, target_centre.y, target_size.width, target_size.height,
                         -dx, -dy, target_shape)};
}

Point boundary_point(double cx, double cy, double w, double h, double dx, double dy,
                     NodeShape shape) {
  if (shape == NodeShape::diamond) return diamond_boundary_point(cx, cy, w, h, dx, dy);
  double hw = w / 2;
  double hh = h / 2;
  // Axis-aligned directions go straight to a side midpoint, which also avoids dividing by zero
  // below.
  if (std::abs(dx) < 1e-9) return dy > 0 ? Point{cx, cy + hh} : Point{cx, cy - hh};
  if (std::abs(dy) < 1e-9) return dx > 0 ? Point{cx + hw, cy} : Point{cx - hw, cy};
  // The smaller ratio is the side the ray hits first. Example: w 100, h 40 and direction (100, 50)
  // give ratios 0.5 and 0.4, so t is 0.4 and the point is (cx + 40, cy + 20) on the bottom side.
  double t = std::min(hw / std::abs(dx), hh / std::abs(dy));
  return {cx + t * dx, cy + t * dy};
}

Point diamond_boundary_point(double cx, double cy, double w, double h, double dx, double dy) {
  double hw = w / 2;
  double hh = h / 2;
  const Point corners[4] = {{cx, cy - hh}, {cx + hw, cy}, {cx, cy + hh}, {cx - hw, cy}};
  double best_t = std::numeric_limits<double>::infinity();
  bool found = false;
  // Each side from a to b is solved against the ray, with t the distance along (dx, dy) and s the
  // fraction along the side. The hit with the smallest positive t and an s within [0, 1] wins,
  // with small tolerances at the corners. Example: w 100, h 60 and direction (1, 0) meet the
  // top-right side at t 50 and s 1, giving (cx + 50, cy).
  for (int i = 0; i < 4; ++i) {
    const Point& a = corners[i];
    const Point& b = corners[(i + 1) % 4];
    double ex = b.x - a.x;
    double ey = b.y - a.y;
    double denominator = dx * ey - dy * ex;
    if (std::abs(denominator) < 1e-12) continue;
    double t = ((a.x - cx) * ey - (a.y - cy) * ex) / denominator;
    double s = ((a.x - cx) * dy - (a.y - cy) * dx) / denominator;
    if (t > 1e-9 && s >= -1e-9 && s <= 1.000000001 && t < best_t) {
      best_t = t;
      found = true;
    }
  }
  // With a zero direction or a zero-size diamond no side is hit, and the point is the centre moved
  // by the direction itself.
  if (!found) return {cx + dx, cy + dy};
  return {cx + best_t * dx, cy + best_t * dy};
}

std::vector<Point> self_loop_points(double cx, double cy, double w, double h,
                                    Direction direction) {
  // In LR and RL the curve starts at the right or left side a quarter of the height above centre,
  // reaches 1.85 times the width out, and returns a quarter of the height below centre.
  if (direction == Direction::LR || direction == Direction::RL) {
    double extent = kLoopDrop * w;
    double s = 0.25 * h;
    double sign = direction == Direction::LR ? 1.0 : -1.0;
    double x0 = cx + sign * w / 2;
    auto at = [&](double k, double y) { return Point{x0 + sign * k * extent, y}; };
    return {at(0, cy - s),           at(0.1, cy - 0.9 * 2 * s), at(0.3, cy - 0.5 * h),
            at(0.5, cy - 0.5 * h),   at(0.7, cy - 0.5 * h),     at(1, cy - 0.3 * s),
            at(1, cy),               at(1, cy + 0.3 * s),       at(0.7, cy + 0.5 * h),
            at(0.5, cy + 0.5 * h),   at(0.3, cy + 0.5 * h),     at(0.1, cy + 0.9 * 2 * s),
            at(0, cy + s)};
  }
  // Otherwise the curve leaves the bottom side (the top for BT) a quarter of the width left of
  // centre, drops 1.85 times the height, and returns a quarter of the width right of centre; k is
  // the fraction of that drop. Example: h 40 gives a drop of 74, so for TD the middle point sits
  // at cy + 94.
  double drop = kLoopDrop * h;
  double s = 0.25 * w;
  double bulge = 0.5 * w;
  double sign = direction == Direction::BT ? -1.0 : 1.0;
  double y0 = cy + sign * h / 2;
  auto at = [&](double x, double k) { return Point{x, y0 + sign * k * drop}; };
  return {at(cx - s, 0),          at(cx - 0.9 * bulge, 0.1), at(cx - bulge, 0.3),
          at(cx - bulge, 0.5),    at(cx - bulge, 0.7),       at(cx - 0.3 * s, 1),
          at(cx, 1),              at(cx + 0.3 * s, 1),       at(cx + bulge, 0.7),
          at(cx + bulge, 0.5),    at(cx + bulge, 0.3),       at(cx + 0.9 * bulge, 0.1),
          at(cx + s, 0)};
}

}  // namespace skedra
