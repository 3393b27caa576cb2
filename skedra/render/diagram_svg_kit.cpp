/*
 * Builds the SVG pieces the box-diagram writers share: number and font-size forms, style-sheet
 * rules, box rectangles, straight relation lines, the root element, marker elements and a route
 * lookup. Coordinates pass through round_two_decimals and then format_float, so written values
 * carry two decimals at most. Relation lines get their path data from points_to_path_d in
 * edge_renderer with smoothing off. RouteIndex keeps pointers into the caller's edge vector, so
 * that vector must outlive the index and must not be resized while the index is in use.
 */
#include "skedra/render/diagram_svg_kit.h"

#include <charconv>

#include "skedra/render/edge_renderer.h"
#include "skedra/render/number_format.h"

namespace skedra {

double round_two_decimals(double value) {
  // to_chars rounds the double's exact value, so only true ties go to even.
  char buffer[64];
  // Fixed format with two decimals rounds the exact binary value: 2.675 is stored just below
  // 2.675, so it becomes "2.67". A magnitude too large for the 64-byte buffer makes to_chars fail.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  double rounded = value;
  // Parsing the text back gives the double nearest the rounded decimal. If to_chars failed, the
  // input value is returned unchanged.
  if (ec == std::errc()) std::from_chars(buffer, end, rounded);
  return rounded;
}

std::string two_decimals(double value) { return format_float(round_two_decimals(value)); }

std::string css_rule(std::string_view selector,
                     std::initializer_list<std::pair<const char*, std::string>> declarations) {
  std::string out(selector);
  out += " { ";
  // Each pair becomes "name: value; ". For example, selector ".a rect" with {fill, red} gives ".a
  // rect { fill: red; }\n", and an empty list gives ".a rect { }\n".
  for (const auto& [name, value] : declarations) out += std::string(name) + ": " + value + "; ";
  out += "}\n";
  return out;
}

std::string box_diagram_css(const Theme& theme, std::string_view box_class,
                            std::string_view line_class) {
  std::string box = "." + std::string(box_class);
  std::string line = "." + std::string(line_class);
  // The five rules come out in a fixed order: box rect, box text, box line, line path, line text.
  // Box lines (compartment dividers) use the node stroke colour but take no width from the theme.
  return css_rule(box + " rect", {{"fill", theme.node_fill},
                                  {"stroke", theme.node_stroke},
                                  {"stroke-width", theme.node_stroke_width}}) +
         css_rule(box + " text", {{"fill", theme.node_text_color}, {"font-family", theme.font_family}}) +
         css_rule(box + " line", {{"stroke", theme.node_stroke}}) +
         css_rule(line + " path", {{"fill", "none"},
                                   {"stroke", theme.edge_stroke},
                                   {"stroke-width", theme.edge_stroke_width}}) +
         css_rule(line + " text", {{"fill", theme.text_color}, {"font-family", theme.font_family}});
}

void append_box_rect(SvgElement& group, const NodeLayout& box, const Theme& theme) {
  // The theme's fill and stroke are also written as attributes here, not only through the style
  // sheet. Position and size go through two_decimals.
  group.append("rect")
      .set("x", two_decimals(box.x))
      .set("y", two_decimals(box.y))
      .set("width", two_decimals(box.width))
      .set("height", two_decimals(box.height))
      .set("fill", theme.node_fill)
      .set("stroke", theme.node_stroke)
      .set("stroke-width", theme.node_stroke_width);
}

SvgElement& append_relation_path(SvgElement& group, const std::vector<Point>& points,
                                 const Theme& theme, bool dashed) {
  auto& path = group.append("path");
  // Passing false means straight " L" segments between the points. An empty point list gives an
  // empty "d".
  path.set("d", points_to_path_d(points, false))
      .set("fill", "none")
      .set("stroke", theme.edge_stroke)
      .set("stroke-width", theme.edge_stroke_width);
  if (dashed) path.set("stroke-dasharray", "5,5");
  return path;
}

// format_float always writes a point, so 14 becomes "14.0px" rather than "14px".
std::string font_px(double size) { return format_float(size) + "px"; }

SvgElement make_svg_root(const std::string& view_box_origin, double width, double height,
                         const std::string& background_color) {
  SvgElement root("svg");
  // The view-box origin is inserted exactly as given. Only the size is passed through round_coord,
  // and width and height repeat those same rounded values.
  root.set("xmlns", kSvgNamespaceUri)
      .set("viewBox", view_box_origin + " " + round_coord(width) + " " + round_coord(height))
      .set("width", round_coord(width))
      .set("height", round_coord(height))
      .set("style", "background-color: " + background_color);
  return root;
}

SvgElement& append_marker(SvgElement& defs, std::string_view id, std::string_view view_box,
                          std::string_view width, std::string_view height, std::string_view ref_x,
                          std::string_view ref_y, std::string_view orient) {
  auto& marker = defs.append("marker");
  marker.set("id", std::string(id))
      .set("viewBox", std::string(view_box))
      .set("markerWidth", std::string(width))
      .set("markerHeight", std::string(height))
      .set("refX", std::string(ref_x))
      .set("refY", std::string(ref_y))
      .set("orient", std::string(orient))
      .set("markerUnits", "userSpaceOnUse");
  return marker;
}

RouteIndex::RouteIndex(const std::vector<EdgeLayout>& edges) {
  // emplace leaves an existing key alone, so when a pair appears twice the first edge is the one
  // kept. The stored pointers point into `edges`.
  for (const auto& edge : edges) routes_.emplace(std::pair{edge.source, edge.target}, &edge);
}

const EdgeLayout* RouteIndex::find(const std::string& source, const std::string& target) const {
  // The key is ordered, so looking up (b, a) does not find a route stored as (a, b). An absent
  // pair gives nullptr.
  auto found = routes_.find({source, target});
  return found == routes_.end() ? nullptr : found->second;
}

}  // namespace skedra
