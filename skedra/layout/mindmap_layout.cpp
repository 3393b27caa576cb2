/*
 * Places a mindmap radially around its root. A pre-order walk records each node's depth and
 * parent, subtree sizes are then summed bottom-up, and each node gets a box sized from its
 * measured label. Each child takes a slice of its parent's angular sector in proportion to its
 * subtree size and sits at the slice's middle angle, a ring distance from its parent's centre.
 * Finally all centres shift so the drawing starts at the margin.
 */
#include "skedra/layout/mindmap_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace skedra {
namespace {

constexpr double kFontSize = 14.0;
constexpr double kPaddingX = 20.0;
constexpr double kPaddingY = 12.0;
constexpr double kMinWidth = 60.0;
constexpr double kMinHeight = 36.0;
constexpr double kFirstRing = 160.0;
constexpr double kRingStep = 140.0;
constexpr double kMargin = 40.0;

// One per node, in pre-order, at the same index as its box in result.nodes.
struct Entry {
  const MindmapNode* node = nullptr;
  int depth = 0;
  std::size_t parent = 0;   // index of the parent entry (the root its own)
  std::size_t weight = 1;   // nodes in the subtree, itself included
  double start = 0.0;       // the node's sector
  double span = 0.0;
};

}  // namespace

const MindmapNodeLayout* MindmapLayoutResult::find(const std::string& id) const {
  for (const auto& node : nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

MindmapLayoutResult layout_mindmap(const MindmapDiagram& diagram, const MeasureFn& measure_fn) {
  // Pre-order entries with their parents; children follow their parent.
  std::vector<Entry> entries;
  std::vector<std::size_t> open;  // entry index per depth on the current path
  visit_mindmap(diagram.root, [&](const MindmapNode& node, int depth) {
    // Cutting the stack to the node's depth drops finished branches, so the back is the parent; a
    // node that finds the stack empty gets parent 0.
    open.resize(static_cast<std::size_t>(depth));
    std::size_t parent = open.empty() ? 0 : open.back();
    open.push_back(entries.size());
    entries.push_back({&node, depth, parent});
  });
  // Reverse pre-order reaches every child before its parent, so each subtree's weight is complete
  // when it is added; the root at 0 is skipped.
  for (std::size_t i = entries.size(); i-- > 1;) entries[entries[i].parent].weight += entries[i].weight;

  MindmapLayoutResult result;
  result.nodes.reserve(entries.size());
  for (const auto& entry : entries) {
    // Without a measure function the label counts as zero size, giving the 60 by 36 minimum box.
    TextSize size = measure_fn ? measure_fn(entry.node->label, kFontSize) : TextSize{};
    result.nodes.push_back({entry.node->id, 0.0, 0.0, std::max(size.width + 2 * kPaddingX, kMinWidth),
                            std::max(size.height + 2 * kPaddingY, kMinHeight)});
  }

  // Each child takes its share of the parent's sector, in text order.
  entries[0].start = -std::numbers::pi;
  entries[0].span = 2 * std::numbers::pi;
  std::vector<double> next_start(entries.size());
  next_start[0] = entries[0].start;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    Entry& parent = entries[entry.parent];
    // The parent's weight minus itself is the sum of its children's weights, so the sibling spans
    // fill its sector exactly: with children of weights 3 and 1, the root's weight is 5 and the
    // spans are 3π/2 and π/2.
    double siblings = static_cast<double>(parent.weight - 1);
    entry.span = parent.span * static_cast<double>(entry.weight) / siblings;
    entry.start = next_start[entry.parent];
    next_start[entry.parent] += entry.span;
    // This entry's own children start at the start of its sector.
    next_start[i] = entry.start;
    double angle = entry.start + entry.span / 2;
    // Depth 1 sits 160 out and depth 2 sits 300 out, measured from the parent's centre, not the
    // root's.
    double radius = kFirstRing + (entry.depth - 1) * kRingStep;
    // Parents precede children, so the parent's centre is already set.
    const MindmapNodeLayout& from = result.nodes[entry.parent];
    result.nodes[i].x = from.x + radius * std::cos(angle);
    result.nodes[i].y = from.y + radius * std::sin(angle);
  }

  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
  for (std::size_t i = 0; i < result.nodes.size(); ++i) {
    const auto& n = result.nodes[i];
    // x and y are centres, so each box reaches half its size either way.
    left = i == 0 ? n.x - n.width / 2 : std::min(left, n.x - n.width / 2);
    top = i == 0 ? n.y - n.height / 2 : std::min(top, n.y - n.height / 2);
    right = i == 0 ? n.x + n.width / 2 : std::max(right, n.x + n.width / 2);
    bottom = i == 0 ? n.y + n.height / 2 : std::max(bottom, n.y + n.height / 2);
  }
  for (auto& n : result.nodes) {
    n.x += kMargin - left;
    n.y += kMargin - top;
  }
  result.width = right - left + 2 * kMargin;
  result.height = bottom - top + 2 * kMargin;
  return result;
}

}  // namespace skedra
