#include "skedra/layout/class_layout.h"

#include <algorithm>

#include "pytext/utf8.h"
#include "skedra/layout/box_layout.h"
#include "skedra/measure/text_measurer.h"

namespace skedra {

namespace {

double char_count(const std::string& text) {
  return static_cast<double>(pytext::utf8_decode(text).size());
}

// The height of a relation label (12 px) and a little room around it.
constexpr double kRelationLabelRoom = 20.0;
constexpr double kRelationLabelFontSize = 12.0;
// The longest end figure (a diamond) reaches this far back along its line,
// and a label keeps a margin off it.
constexpr double kEndFigureRoom = 16.0 + 3.0;

bool runs_parent_to_child(RelationType type) {
  return type == RelationType::INHERITANCE || type == RelationType::REALIZATION;
}

}  // namespace

std::string class_member_display(const ClassMember& member) {
  std::string text(to_string(member.visibility));
  text += member.name;
  if (member.is_method) {
    text += "()";
    if (!member.type_str.empty()) text += " " + member.type_str;
  } else if (!member.type_str.empty()) {
    text += ": " + member.type_str;
  }
  return text;
}

double class_header_height(const ClassNode& node) {
  return kClassHeaderHeight + (node.annotation ? kClassAnnotationHeight : 0.0);
}

TextSize measure_class_box(const ClassNode& node) {
  double fields = 0;
  double methods = 0;
  double longest = node.annotation ? char_count(*node.annotation) : 0;
  for (const auto& member : node.members) {
    (member.is_method ? methods : fields) += 1;
    longest = std::max(longest, char_count(class_member_display(member)));
  }
  double height = class_header_height(node) +
                  std::max(kClassMemberLineHeight * fields, kClassMemberLineHeight) +
                  std::max(kClassMemberLineHeight * methods, kClassMemberLineHeight);
  double content = std::max(kClassCharWidth * longest, bold_line_width(node.label, kClassNameFontSize));
  double width = std::max(content + 2 * kClassBoxPaddingH, kClassMinBoxWidth);
  return {width, height};
}

Diagram class_diagram_to_flowchart(const ClassDiagram& diagram) {
  Diagram graph;
  graph.type = DiagramType::class_diagram;
  graph.direction = Direction::TB;
  for (const auto& node : diagram.classes) graph.nodes.push_back({node.id, node.label});
  for (const auto& relation : diagram.relations) {
    Edge edge;
    bool flip = runs_parent_to_child(relation.rel_type);
    edge.source = flip ? relation.target : relation.source;
    edge.target = flip ? relation.source : relation.target;
    if (!relation.label.empty()) edge.label = relation.label;
    graph.edges.push_back(std::move(edge));
  }
  return graph;
}

LayoutResult layout_class_diagram(const ClassDiagram& diagram, const MeasureFn& measure_fn,
                                  const std::optional<LayoutConfig>& config) {
  Diagram graph = class_diagram_to_flowchart(diagram);
  std::vector<TextSize> sizes;
  sizes.reserve(diagram.classes.size());
  for (const auto& node : diagram.classes) sizes.push_back(measure_class_box(node));
  LayoutConfig settings = config.value_or(LayoutConfig{});
  // A label between two layers must clear the line's end figures at both
  // ends; the default gap leaves no room for it.
  bool labelled = std::any_of(diagram.relations.begin(), diagram.relations.end(),
                              [](const ClassRelation& relation) { return !relation.label.empty(); });
  if (!config) settings.pair_line_room = kPairLineRoom;
  // Multiplicities stand beside both ends of their lines, clear of them, and
  // leave the label less of the gap: one row more.
  bool multiplicities = std::any_of(diagram.relations.begin(), diagram.relations.end(), [](const ClassRelation& r) {
    return !r.source_cardinality.empty() || !r.target_cardinality.empty();
  });
  if (!config && (labelled || multiplicities)) {
    std::size_t rows = (labelled ? label_rows_between_layers(graph) : 0) + (multiplicities ? 1 : 0);
    settings.rank_sep += kRelationLabelRoom * static_cast<double>(rows);
  }
  DropRoom drop_room;
  if (!config) {
    for (const auto& relation : diagram.relations) {
      if (relation.label.empty()) continue;
      drop_room.label.width = std::max(drop_room.label.width, line_width(relation.label, kRelationLabelFontSize));
      drop_room.label.height = kRelationLabelFontSize;
    }
    drop_room.end = kEndFigureRoom;
    drop_room.lines_per_pair = most_lines_between_two(graph);
  }
  return layout_sized_boxes(graph, sizes, measure_fn, settings, kLoopReach, drop_room);
}

}  // namespace skedra
