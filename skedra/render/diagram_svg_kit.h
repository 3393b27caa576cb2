#pragma once

// Pieces the class, ER and state writers share: their number forms, the
// document root, marker elements and the lookup of a relation's route.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "skedra/layout/layout_types.h"
#include "skedra/render/svg_element.h"
#include "skedra/theme/theme.h"

namespace skedra {

inline constexpr const char* kSvgNamespaceUri = "http://www.w3.org/2000/svg";

// The nearest double to the value rounded to two decimals, as Python's round.
double round_two_decimals(double value);

// Rounded to two decimals (ties to even, like Python's round) and written in
// the shortest round-trip form with a point: 88.0, 33.33, -8.5.
std::string two_decimals(double value);

// One style-sheet line: selector, " { ", each "name: value; ", "}" and a line feed.
std::string css_rule(std::string_view selector,
                     std::initializer_list<std::pair<const char*, std::string>> declarations);

// The style sheet of a box diagram: fill, stroke and text of the boxes
// (".<box_class> rect/text/line") and of the lines between them
// (".<line_class> path/text").
std::string box_diagram_css(const Theme& theme, std::string_view box_class,
                            std::string_view line_class);

// A box's `rect` in two-decimal form, filled and stroked as the theme's nodes.
void append_box_rect(SvgElement& group, const NodeLayout& box, const Theme& theme);

// A relation line through `points` as straight segments in the theme's edge
// stroke, dashed "5,5" when asked; markers are for the caller to add.
SvgElement& append_relation_path(SvgElement& group, const std::vector<Point>& points,
                                 const Theme& theme, bool dashed);

// A font size as "14.0px".
std::string font_px(double size);

// The root `svg`: namespace, view box, width, height and background colour,
// in that order. Width and height are written in round_coord form.
SvgElement make_svg_root(const std::string& view_box_origin, double width, double height,
                         const std::string& background_color);

// A `marker` with id, viewBox, markerWidth, markerHeight, refX, refY, orient
// and markerUnits="userSpaceOnUse", in that order.
SvgElement& append_marker(SvgElement& defs, std::string_view id, std::string_view view_box,
                          std::string_view width, std::string_view height, std::string_view ref_x,
                          std::string_view ref_y, std::string_view orient);

// Routes by (source, target); where the layout has two for one pair, the first.
class RouteIndex {
 public:
  explicit RouteIndex(const std::vector<EdgeLayout>& edges);
  const EdgeLayout* find(const std::string& source, const std::string& target) const;

 private:
  std::map<std::pair<std::string, std::string>, const EdgeLayout*> routes_;
};

}  // namespace skedra
