#include "skedra/layout/er_layout.h"

#include <algorithm>

#include "pytext/utf8.h"
#include "skedra/layout/box_layout.h"
#include "skedra/measure/text_measurer.h"

namespace skedra {

namespace {

constexpr double kMinNodeSep = 50.0;
// A relationship from an entity to itself has an end figure on both legs of
// its loop, each up to 19 long.
constexpr double kSelfLoopReach = 26.0;
// The height of a relationship label's box (18) and a little room around it.
constexpr double kRelationshipLabelRoom = 26.0;
constexpr double kRelationshipLabelHeight = 10.0 + 2 * kRelationshipLabelInset;
// The widest end figure (zero or more) reaches this far back along its
// line, and a label keeps a margin off it.
constexpr double kEndFigureRoom = 19.0 + 3.0;

double char_count(const std::string& text) {
  return static_cast<double>(pytext::utf8_decode(text).size());
}

}  // namespace

std::string er_attribute_display(const ERAttribute& attribute) {
  std::string text = attribute.type_str + " " + attribute.name;
  if (attribute.key != ERAttributeKey::NONE) text += " " + std::string(to_string(attribute.key));
  return text;
}

double er_label_box_width(const std::string& label) {
  return kRelationshipLabelCharWidth * char_count(label) + 2 * kRelationshipLabelInset;
}

TextSize measure_er_entity_box(const EREntity& entity) {
  double longest = 0.0;
  for (const auto& attribute : entity.attributes) {
    longest = std::max(longest, char_count(er_attribute_display(attribute)));
  }
  double content = std::max(kEntityCharWidth * longest, bold_line_width(entity.id, kEntityNameFontSize));
  double rows = static_cast<double>(entity.attributes.size());
  return {std::max(content + 2 * kEntityBoxPaddingH, kEntityMinBoxWidth),
          std::max(kEntityHeaderHeight + kEntityAttrLineHeight * rows, kEntityMinBoxHeight)};
}

Diagram er_diagram_to_flowchart(const ERDiagram& diagram) {
  Diagram graph;
  graph.type = DiagramType::flowchart;
  graph.direction = Direction::TB;
  for (const auto& entity : diagram.entities) graph.nodes.push_back({entity.id, entity.id});
  for (const auto& relationship : diagram.relationships) {
    Edge edge{.source = relationship.source, .target = relationship.target};
    if (!relationship.label.empty()) edge.label = relationship.label;
    graph.edges.push_back(std::move(edge));
  }
  return graph;
}

LayoutResult layout_er_diagram(const ERDiagram& diagram, const MeasureFn& measure_fn,
                               const std::optional<LayoutConfig>& config) {
  LayoutConfig settings;
  DropRoom drop_room;
  if (config) {
    settings = *config;
  } else {
    double widest = 0.0;
    for (const auto& relationship : diagram.relationships) {
      if (!relationship.label.empty()) widest = std::max(widest, er_label_box_width(relationship.label));
    }
    settings.node_sep = std::max(kMinNodeSep, widest + kRelationshipLabelGap);
    settings.pair_line_room = kPairLineRoom;
    // Between two layers a label must clear the end figures at both ends of
    // its line; the default gap leaves no room for it.
    if (widest > 0.0) {
      Diagram graph = er_diagram_to_flowchart(diagram);
      settings.rank_sep += kRelationshipLabelRoom * static_cast<double>(label_rows_between_layers(graph));
      drop_room = {{widest, kRelationshipLabelHeight}, kEndFigureRoom, most_lines_between_two(graph)};
    }
  }
  std::vector<TextSize> sizes;
  sizes.reserve(diagram.entities.size());
  for (const auto& entity : diagram.entities) sizes.push_back(measure_er_entity_box(entity));
  return layout_sized_boxes(er_diagram_to_flowchart(diagram), sizes, measure_fn, settings, kSelfLoopReach,
                            drop_room);
}

}  // namespace skedra
