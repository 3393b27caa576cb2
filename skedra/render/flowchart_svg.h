#pragma once

#include <string>

#include "skedra/ir/diagram.h"
#include "skedra/layout/layout_types.h"
#include "skedra/theme/theme.h"

namespace skedra {

// One standalone SVG document for a laid-out flowchart: subgraph boxes, then
// edges, then nodes, then edge labels on top, styled from the theme and the
// diagram's class definitions. `theme` null means DEFAULT_THEME.
std::string render_svg(const Diagram& diagram, const LayoutResult& layout,
                       const Theme* theme = nullptr);

// A flowchart's document, and how its edge labels fared: how many it drew,
// how many found no spot that reads as their own line's (within their
// height of it and nearer it than any other line) and how many of those
// belong to a crowd (more labelled lines between the same two nodes than
// the lines of their own drawn for a pair), how many lines bowed
// apart for their labels the bowing took through a node, whether the label
// search ran out of its budget (past it, labels take fixed spots unchecked)
// and what share of the budget it spent.
struct FlowchartDrawing {
  std::string svg;
  std::size_t labels = 0;
  std::size_t labels_astray = 0;
  std::size_t crowd_labels_astray = 0;
  std::size_t lines_through_nodes = 0;
  bool search_spent = false;
  double search_share = 0.0;
};
FlowchartDrawing draw_flowchart(const Diagram& diagram, const LayoutResult& layout, const Theme* theme = nullptr);

// The CSS rules of the theme, then those of the diagram's class definitions.
std::string build_style_css(const Theme& theme, const Diagram& diagram);

// `text` as a CSS identifier: characters other than ASCII letters, digits,
// "-" and "_", and a leading digit, written as hexadecimal escapes.
std::string css_escape_identifier(std::string_view text);

}  // namespace skedra
