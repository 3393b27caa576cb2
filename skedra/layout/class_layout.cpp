#include "skedra/layout/class_layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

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
// A line's end lies on a box's side when it is this near it.
constexpr double kOnSide = 0.5;
// A box is widened for the multiplicities of so many ends on one side at
// most: a hub's fan of more lines is not read text by text at any width,
// and laying it out again would only double the time it takes.
constexpr std::size_t kMostEndsWidenedFor = 24;

bool runs_parent_to_child(RelationType type) {
  return type == RelationType::INHERITANCE || type == RelationType::REALIZATION;
}

// The widths a box needs for the multiplicities at its top and bottom
// sides: the lines meeting one side are spread along it with the widest
// text there (and its margin) between every two ends, clear of the side's
// corners, and a narrower side leaves a text between two lines that run
// through it. Zero where the box is wide enough. Relations of one pair
// share the layout's route, each with its own end.
std::vector<double> widths_for_end_texts(const ClassDiagram& diagram, const Diagram& graph,
                                         const LayoutResult& layout) {
  struct Side {
    std::size_t ends = 0;
    double spacing = 0.0;   // between two ends, for the widest text there
    double straight = 0.0;  // the same were the lines square to the side
  };
  std::map<std::pair<std::string, bool>, Side> sides;  // by box and bottom side
  std::set<std::string> looped;
  std::map<std::pair<std::string, std::string>, const EdgeLayout*> routes;
  for (const auto& edge : layout.edges) routes.emplace(std::minmax(edge.source, edge.target), &edge);
  // Relations of a pair past the lines of their own share them, and their
  // texts one another's spots: no width parts those.
  std::map<const EdgeLayout*, std::size_t> relations_on;
  std::set<std::string> shared;
  for (const auto& relation : diagram.relations) {
    if (relation.source == relation.target) {
      looped.insert(relation.source);
      continue;
    }
    auto route = routes.find(std::minmax(relation.source, relation.target));
    if (route == routes.end() || route->second->points.size() < 2) continue;
    if (++relations_on[route->second] > kMaxOwnRoutes) {
      shared.insert(relation.source);
      shared.insert(relation.target);
    }
    const EdgeLayout& edge = *route->second;
    for (bool at_source : {true, false}) {
      const std::string& id = at_source ? relation.source : relation.target;
      const std::string& text = at_source ? relation.source_cardinality : relation.target_cardinality;
      const NodeLayout* box = layout.nodes.find(id);
      if (box == nullptr) continue;
      bool first = id == edge.source;
      Point end = first ? edge.points.front() : edge.points.back();
      Point next = first ? edge.points[1] : edge.points[edge.points.size() - 2];
      bool top = std::abs(end.y - box->y) < kOnSide;
      bool bottom = std::abs(end.y - box->y - box->height) < kOnSide;
      if (!top && !bottom) continue;
      Side& side = sides[{id, bottom}];
      ++side.ends;
      if (text.empty()) continue;
      double slant = std::abs(next.x - end.x) / std::max(std::abs(next.y - end.y), 1.0);
      double width = line_width(text, kRelationLabelFontSize);
      side.spacing = std::max(side.spacing, end_text_spacing(width, kRelationLabelFontSize, slant));
      side.straight = std::max(side.straight, end_text_spacing(width, kRelationLabelFontSize, 0.0));
    }
  }
  std::vector<double> widths(graph.nodes.size(), 0.0);
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    const std::string& id = graph.nodes[i].id;
    double margin = looped.count(id) != 0 ? kCornerMargin : kFreeCornerMargin;
    for (bool bottom : {false, true}) {
      auto side = sides.find({id, bottom});
      if (side == sides.end() || side->second.ends < 2 || side->second.spacing <= 0.0) continue;
      // Ends spread evenly leave a text more room than the one gap it
      // takes: a box is widened only where even lines square to the side
      // would stand too close, and then for the lines as they slant.
      if (side->second.ends > kMostEndsWidenedFor || shared.count(id) != 0) continue;
      double gaps = static_cast<double>(side->second.ends - 1);
      const NodeLayout& box = *layout.nodes.find(id);
      if (gaps * side->second.straight + 2 * margin <= box.width) continue;
      widths[i] = std::max(widths[i], gaps * side->second.spacing + 2 * margin);
    }
  }
  return widths;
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
  LayoutResult layout = layout_sized_boxes(graph, sizes, measure_fn, settings, kLoopReach, drop_room);
  if (config || !multiplicities) return layout;
  // A side too narrow for the multiplicities of the lines that meet it
  // leaves one of them struck through or nearer the next line than its own:
  // such boxes are widened, and the diagram laid out again.
  std::vector<double> widths = widths_for_end_texts(diagram, graph, layout);
  bool widened = false;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (widths[i] <= sizes[i].width) continue;
    sizes[i].width = widths[i];
    widened = true;
  }
  return widened ? layout_sized_boxes(graph, sizes, measure_fn, settings, kLoopReach, drop_room) : layout;
}

}  // namespace skedra
