#include "skedra/layout/box_layout.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "skedra/layout/layout_diagram.h"

namespace skedra {

namespace {

constexpr double kCentreTolerance = 0.01;

// The engine sizes a long label itself without asking the measuring function,
// so the boxes go in under short stand-in labels that it always asks about.
// The unit separator keeps them apart from anything a diagram can spell.
std::string box_key(std::size_t index) { return "\x1f" + std::to_string(index); }

}  // namespace

LayoutResult layout_sized_boxes(const Diagram& graph, const std::vector<TextSize>& box_sizes,
                                const MeasureFn& measure_fn, const LayoutConfig& config) {
  if (box_sizes.size() != graph.nodes.size()) {
    throw std::invalid_argument("layout_sized_boxes: one size per node is needed");
  }
  Diagram keyed = graph;
  std::unordered_map<std::string, TextSize> reserved;
  for (std::size_t i = 0; i < keyed.nodes.size(); ++i) {
    keyed.nodes[i].label = box_key(i);
    reserved.emplace(keyed.nodes[i].label, TextSize{box_sizes[i].width - kNodePaddingH,
                                                    box_sizes[i].height - kNodePaddingV});
  }
  MeasureFn measure = [&](const std::string& text, double font_size) {
    auto found = reserved.find(text);
    return found != reserved.end() ? found->second : measure_fn(text, font_size);
  };
  LayoutResult engine = layout_diagram(keyed, measure, config);

  std::unordered_map<std::string, std::size_t> index_of;
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) index_of.emplace(graph.nodes[i].id, i);
  LayoutResult result;
  for (const auto& [id, slot] : engine.nodes) {
    auto found = index_of.find(id);
    if (found == index_of.end()) {
      result.nodes.set(id, slot);
      continue;
    }
    const TextSize& size = box_sizes[found->second];
    double cx = slot.x + slot.width / 2;
    double cy = slot.y + slot.height / 2;
    result.nodes.set(id, {cx - size.width / 2, cy - size.height / 2, size.width, size.height});
  }
  result.edges = reattach_edges_to_sides(engine.edges, result.nodes);
  result.width = engine.width;
  result.height = engine.height;
  result.subgraphs = std::move(engine.subgraphs);
  return result;
}

Point snap_to_side_midpoint(Point point, const NodeLayout& box, Point interior) {
  double cx = box.x + box.width / 2;
  double cy = box.y + box.height / 2;
  double dx = interior.x - cx;
  double dy = interior.y - cy;
  if (std::fabs(dx) < kCentreTolerance && std::fabs(dy) < kCentreTolerance) return point;
  double a = 0.0;
  if (box.width != 0.0 && box.height != 0.0) a = std::fabs(dy) / box.height - std::fabs(dx) / box.width;
  if (a >= 0) return dy >= 0 ? Point{cx, box.y + box.height} : Point{cx, box.y};
  return dx >= 0 ? Point{box.x + box.width, cy} : Point{box.x, cy};
}

std::vector<EdgeLayout> reattach_edges_to_sides(const std::vector<EdgeLayout>& edges,
                                                const OrderedMap<std::string, NodeLayout>& boxes) {
  std::vector<EdgeLayout> out;
  out.reserve(edges.size());
  for (const auto& edge : edges) {
    EdgeLayout moved = edge;
    auto& points = moved.points;
    if (points.size() >= 2) {
      if (const NodeLayout* source = boxes.find(edge.source)) {
        points.front() = snap_to_side_midpoint(points.front(), *source, points[1]);
      }
      if (const NodeLayout* target = boxes.find(edge.target)) {
        points.back() = snap_to_side_midpoint(points.back(), *target, points[points.size() - 2]);
      }
    }
    out.push_back(std::move(moved));
  }
  return out;
}

}  // namespace skedra
