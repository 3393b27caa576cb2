/*
 * Renders a mindmap as one SVG string. It first pairs each node that visit_mindmap reports with a
 * palette colour and the index of its parent. It then draws a curved branch from each node's
 * parent to that node, and finally each node's shape and label over the branches. Node i of the
 * visit is drawn at layout.nodes[i], so both must list nodes in the same order; only as many nodes
 * as both hold are drawn.
 */
#include "skedra/render/mindmap_svg.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "skedra/render/text_svg.h"

namespace skedra {
namespace {

// Branch colours: each child of the root takes the next entry in turn, wrapping after ten, and
// every deeper node inherits its parent's colour.
constexpr std::array<std::string_view, 10> kMindmapColors{
    "#4572A7", "#AA4643", "#89A54E", "#80699B", "#3D96AE",
    "#DB843D", "#92A8CD", "#A47D7C", "#B5CA92", "#5C6BC0"};
constexpr std::string_view kRootFill = "#f0f0f0";
constexpr std::string_view kRootStroke = "#333";
// Share of the way to white that a node's fill is mixed from its branch colour.
constexpr double kNodeFillFactor = 0.5;
// Bend of a branch: its control point sits this share of the branch's length off the midpoint,
// across the branch.
constexpr double kCurve = 0.15;

// A node in visit order, the visit index of its parent (0 for the root itself) and its palette
// colour.
struct Placed {
  const MindmapNode* node = nullptr;
  std::size_t parent = 0;
  int color = -1;  // palette index, -1 for the root
};

// Coordinates are written with one decimal.
std::string f1(double value) { return fixed(value, 1); }

// Value of one hex digit; any other character counts as 0.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// One SVG element for the node's outline. box.x and box.y are the node's centre, so rectangles
// start half a width left and half a height above it. A circle takes the larger half-side as
// radius, and a cloud is a dashed ellipse grown 8 across and 4 down beyond the box.
std::string shape_of(const MindmapNode& node, const MindmapNodeLayout& box, const std::string& fill,
                     std::string_view stroke) {
  std::string paint = " fill=\"" + fill + "\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"2\"";
  std::string tail = " class=\"mindmap-node\" data-node-id=\"" + escape_quoted(node.id) + "\"/>";
  std::string rect = "<rect x=\"" + f1(box.x - box.width / 2) + "\" y=\"" + f1(box.y - box.height / 2) +
                     "\" width=\"" + f1(box.width) + "\" height=\"" + f1(box.height) + "\"";
  switch (node.shape) {
    case MindmapShape::CIRCLE:
      return "<circle cx=\"" + f1(box.x) + "\" cy=\"" + f1(box.y) + "\" r=\"" +
             f1(std::max(box.width, box.height) / 2) + "\"" + paint + tail;
    case MindmapShape::CLOUD:
      return "<ellipse cx=\"" + f1(box.x) + "\" cy=\"" + f1(box.y) + "\" rx=\"" + f1(box.width / 2 + 8) +
             "\" ry=\"" + f1(box.height / 2 + 4) + "\"" + paint + " stroke-dasharray=\"8,4\"" + tail;
    case MindmapShape::ROUNDED_RECT:
      return rect + " rx=\"12\" ry=\"12\"" + paint + tail;
    case MindmapShape::RECT:
      return rect + paint + tail;
    case MindmapShape::DEFAULT:
      return rect + " rx=\"6\" ry=\"6\"" + paint + tail;
  }
  return rect + paint + tail;
}

}  // namespace

std::string lighten_color(std::string_view hex, double factor) {
  std::string out = "#";
  for (int channel = 0; channel < 3; ++channel) {
    std::size_t at = 1 + 2 * static_cast<std::size_t>(channel);
    int c = at + 1 < hex.size() ? hex_digit(hex[at]) * 16 + hex_digit(hex[at + 1]) : 0;
    int mixed = static_cast<int>(c + (255 - c) * factor);
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02x", mixed);
    out += buffer;
  }
  return out;
}

std::string render_mindmap_svg(const MindmapDiagram& diagram, const MindmapLayoutResult& layout,
                               const Theme* /*theme*/) {
  std::vector<Placed> placed;
  std::vector<std::size_t> path;
  std::size_t root_children = 0;
  // path keeps one ancestor index per depth above the current node: cutting it to `depth` leaves
  // the parent last. The root, at depth 0, finds it empty and keeps parent 0.
  visit_mindmap(diagram.root, [&](const MindmapNode& node, int depth) {
    path.resize(static_cast<std::size_t>(depth));
    Placed entry{&node, path.empty() ? 0 : path.back(), -1};
    if (depth == 1) entry.color = static_cast<int>(root_children++ % kMindmapColors.size());
    if (depth > 1) entry.color = placed[entry.parent].color;
    path.push_back(placed.size());
    placed.push_back(entry);
  });
  // Nodes the layout has no entry for, or visited nodes it lacks, are left out.
  const std::size_t count = std::min(placed.size(), layout.nodes.size());
  auto stroke_of = [&](std::size_t i) {
    return placed[i].color < 0 ? kRootStroke : kMindmapColors[static_cast<std::size_t>(placed[i].color)];
  };

  // The canvas is never smaller than 200 by 200.
  const std::string w = whole(std::max(layout.width, 200.0));
  const std::string h = whole(std::max(layout.height, 200.0));
  TextSvg svg;
  svg.line("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h + "\" width=\"" + w +
           "\" height=\"" + h + "\">");
  svg.line("<style>");
  svg.line(".mindmap-node { cursor: pointer; }");
  svg.line(".mindmap-label { font-family: sans-serif; font-size: 14px; text-anchor: middle; dominant-baseline: middle; fill: #333; }");
  svg.line(".mindmap-branch { fill: none; }");
  svg.line("</style>");
  // Starts at 1 because the root has no branch. The control point is the midpoint moved by (-dy,
  // dx) times kCurve: from (0,0) to (100,0) it lands at (50,15), bowing the branch 15 down the
  // page.
  for (std::size_t i = 1; i < count; ++i) {
    const MindmapNodeLayout& from = layout.nodes[placed[i].parent];
    const MindmapNodeLayout& to = layout.nodes[i];
    double dx = to.x - from.x;
    double dy = to.y - from.y;
    double cx = (from.x + to.x) / 2 - dy * kCurve;
    double cy = (from.y + to.y) / 2 + dx * kCurve;
    svg.line("<path d=\"M " + f1(from.x) + " " + f1(from.y) + " Q " + f1(cx) + " " + f1(cy) + " " + f1(to.x) +
             " " + f1(to.y) + "\" fill=\"none\" stroke=\"" + std::string(stroke_of(i)) +
             "\" stroke-width=\"2.5\" stroke-linecap=\"round\" class=\"mindmap-branch\" data-node-id=\"" +
             escape_quoted(placed[i].node->id) + "\"/>");
  }
  for (std::size_t i = 0; i < count; ++i) {
    const MindmapNode& node = *placed[i].node;
    const MindmapNodeLayout& box = layout.nodes[i];
    // The root keeps its own grey; every other node is filled with a lighter mix of its branch
    // colour.
    std::string fill = placed[i].color < 0 ? std::string(kRootFill) : lighten_color(stroke_of(i), kNodeFillFactor);
    svg.line(shape_of(node, box, fill, stroke_of(i)));
    // The label sits at the node's centre, moved 5 down.
    svg.line("<text x=\"" + f1(box.x) + "\" y=\"" + f1(box.y + 5) + "\" class=\"mindmap-label\" data-node-id=\"" +
             escape_quoted(node.id) + "\">" + escape_text(node.label) + "</text>");
  }
  svg.line("</svg>");
  return svg.finish();
}

}  // namespace skedra
