#include "skedra/render/class_svg.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "skedra/layout/box_layout.h"
#include "skedra/layout/class_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/render/box_index.h"
#include "skedra/render/diagram_svg_kit.h"
#include "skedra/render/edge_renderer.h"
#include "skedra/render/label_clearance.h"
#include "skedra/render/number_format.h"
#include "skedra/render/relation_routes.h"

namespace skedra {

namespace {

constexpr double kPadding = 20.0;
constexpr double kSmallFontSize = 12.0;
constexpr double kNameBaseline = 20.0;
constexpr double kAnnotationBaseline = 14.0;
constexpr double kLabelLift = 8.0;
constexpr double kCardinalityAlong = 15.0;
constexpr double kCardinalityAcross = 12.0;
// How much of a relation line stays in sight beside the box it leaves.
constexpr double kLineStub = 6.0;
// A label beside a line's drop keeps this far above the end figure.
constexpr double kEndMargin = 5.0;

const char* marker_url(RelationType type) {
  switch (type) {
    case RelationType::INHERITANCE: return "url(#inherit-arrow)";
    case RelationType::COMPOSITION: return "url(#composition-arrow)";
    case RelationType::AGGREGATION: return "url(#aggregation-arrow)";
    case RelationType::ASSOCIATION: return "url(#association-arrow)";
    case RelationType::DEPENDENCY: return "url(#dependency-arrow)";
    case RelationType::REALIZATION: return "url(#realization-arrow)";
  }
  return "url(#association-arrow)";
}

bool is_dashed(RelationType type) {
  return type == RelationType::DEPENDENCY || type == RelationType::REALIZATION;
}

void add_marker_path(SvgElement& marker, const char* d, const std::string& fill,
                     const std::string& stroke, const char* width) {
  marker.append("path").set("d", d).set("fill", fill).set("stroke", stroke).set("stroke-width", width);
}

void make_class_defs(SvgElement& defs, const std::string& stroke) {
  constexpr const char* kTriangle = "M0,0 L10,5 L0,10 Z";
  constexpr const char* kDiamond = "M0,5 L8,0 L16,5 L8,10 Z";
  constexpr const char* kOpenArrow = "M0,0 L10,3.5 L0,7";
  auto triangle = [&](const char* id) {
    add_marker_path(append_marker(defs, id, "0 0 10 10", "10", "10", "10", "5", "auto"), kTriangle,
                    "white", stroke, "1");
  };
  auto diamond = [&](const char* id, const std::string& fill) {
    add_marker_path(append_marker(defs, id, "0 0 16 10", "16", "10", "16", "5", "auto"), kDiamond,
                    fill, stroke, "1");
  };
  auto open_arrow = [&](const char* id) {
    add_marker_path(append_marker(defs, id, "0 0 10 7", "10", "7", "10", "3.5", "auto"), kOpenArrow,
                    "none", stroke, "1.5");
  };
  triangle("inherit-arrow");
  diamond("composition-arrow", stroke);
  diamond("aggregation-arrow", "white");
  open_arrow("association-arrow");
  open_arrow("dependency-arrow");
  triangle("realization-arrow");
}

void append_small_text(SvgElement& parent, double x, double y, const Theme& theme,
                       const std::string& fill, const std::string& text) {
  parent.append("text")
      .set("x", two_decimals(x))
      .set("y", two_decimals(y))
      .set("text-anchor", "middle")
      .set("font-family", theme.font_family)
      .set("font-size", font_px(kSmallFontSize))
      .set("fill", fill)
      .set_text(text);
}

// The baseline of a 12 px text sits this far below the middle of its box
// (cap height over the baseline, descenders below it).
constexpr double kTextAscent = 0.8 * kSmallFontSize;
constexpr double kTextDescent = 0.2 * kSmallFontSize;
constexpr double kBaselineBelowCentre = (kTextAscent - kTextDescent) / 2;

// How far back from its tip the marker at the target end reaches.
double marker_length(RelationType type) {
  return type == RelationType::COMPOSITION || type == RelationType::AGGREGATION ? 16.0 : 10.0;
}

// The box of a one-line 12 px text anchored in its middle at (x, baseline).
Box small_text_box(double x, double baseline, const std::string& text) {
  double width = line_width(text, kSmallFontSize);
  return {x - width / 2, baseline - kTextAscent, width, kTextAscent + kTextDescent};
}

// A relation as drawn: its own line from source to target and where its
// texts go.
struct DrawnRelation {
  const ClassRelation* relation = nullptr;
  std::vector<Point> points;
  std::size_t line = 0;  // the relation whose line this is (itself, unless a pair has more than it can bow)
  Point bowed{};         // the side its line was bowed to; zero when it was not
  std::optional<Point> source_cardinality;
  std::optional<Point> target_cardinality;
  std::optional<Point> label_centre;
  DropEnd drop = DropEnd::none;
  // Ends whose line leaves its box square first (square_flat_ends).
  bool squared_source = false;
  bool squared_target = false;
};

// The box of a multiplicity whose anchor (baseline middle) is `anchor`.
Box multiplicity_box(Point anchor, const std::string& text) { return small_text_box(anchor.x, anchor.y, text); }

// `along` the line from its end and `across` it, to the left of the way
// into the line for a positive `across`.
Point cardinality_anchor(Point end, Point away, double across, double along) {
  double dx = away.x - end.x;
  double dy = away.y - end.y;
  double length = std::max(std::sqrt(dx * dx + dy * dy), 1.0);
  double ux = dx / length;
  double uy = dy / length;
  return {end.x + along * ux - across * uy, end.y + along * uy + across * ux};
}

// Multiplicities go 15 along the line from its end and 12 across it, on the
// side the line was bowed to (so the ends of a pair face away from each
// other), and further across where a wide text would still touch the line.
// One that would cover a box, another multiplicity or a line (which would
// strike it through), or that would stand nearer another line than its own
// (where the ends of a crowded side lie close), moves further along its
// line (as far as the first third of the line, where the lines fanning out
// of a crowded side have parted; round a loop's bends as far as its
// middle), then tries the line's other side, then the same closer to its
// line (where the next line leaves a narrow text at the usual distance
// nearer to it than to its own); then
// it may stand nearer another line, then accepts a line through it, then
// goes farther out across; past all of them it keeps its first place. The
// search spends a budget of box tests that grows with the relations: past
// it (thousands of relations between two classes) every multiplicity keeps
// its first place. The texts (by relation, and whether at its source)
// that found no spot off every line and nearer their own, before the
// budget was spent.
std::set<std::pair<std::size_t, bool>> place_cardinalities(std::vector<DrawnRelation>& drawn,
                                                           const LayoutResult& layout) {
  constexpr int kSteps = 4;
  constexpr double kStep = 14.0;
  constexpr int kPushes = 16;
  constexpr double kClearOfLine = 2.0;
  // Where the lines beside an end stand too close for a text at the usual
  // distance to read as its own line's, it may come this near its line.
  constexpr double kCloserAcross = 7.0;
  constexpr double kNearItsEnd = 1.0 / 3.0;
  constexpr double kFarthestAlong = 200.0;
  constexpr std::size_t kTestBudget = 1'000'000;
  constexpr std::size_t kTestsPerRelation = 200;
  std::vector<Box> boxes;
  for (const auto& [id, box] : layout.nodes) boxes.push_back({box.x, box.y, box.width, box.height});
  BoxIndex taken(boxes, BoxIndex::suggested_cell(boxes));
  // The lines, in their straight pieces: a multiplicity has no background,
  // so a line through it hides it.
  std::vector<std::pair<Point, Point>> pieces;
  std::vector<std::size_t> piece_line;
  std::vector<Box> piece_boxes;
  for (std::size_t r = 0; r < drawn.size(); ++r) {
    // Relations that share a line draw it once.
    const DrawnRelation& d = drawn[r];
    if (d.line != r) continue;
    for (std::size_t i = 1; i < d.points.size(); ++i) {
      Point a = d.points[i - 1];
      Point b = d.points[i];
      pieces.push_back({a, b});
      piece_line.push_back(r);
      piece_boxes.push_back({std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)});
    }
  }
  BoxIndex lines(piece_boxes, BoxIndex::suggested_cell(piece_boxes));
  auto off_lines = [&](const Box& box) {
    return !lines.any_overlap(box, [&](std::size_t k) { return segment_meets_box(pieces[k].first, pieces[k].second, box); });
  };
  // Whether the text reads as its own line's: no other line comes as near.
  auto nearest_is_own = [&](const Box& box, std::size_t own, const std::vector<Point>& points) {
    double distance = INFINITY;
    for (std::size_t i = 1; i < points.size(); ++i) {
      distance = std::min(distance, segment_box_distance(points[i - 1], points[i], box));
    }
    return !lines.any_overlap(grown(box, distance), [&](std::size_t k) {
      return piece_line[k] != own && segment_box_distance(pieces[k].first, pieces[k].second, box) <= distance;
    });
  };
  std::size_t tests_at_start = BoxIndex::tests_on_this_thread();
  std::size_t budget = kTestBudget + kTestsPerRelation * drawn.size();
  // The anchor `across` and `along` the line from its end, pushed further
  // across while the text's box would still touch the line's last leg (a
  // wide text beside a steep line).
  auto beside_end = [&](Point end, Point away, double across, double along, const std::string& text) {
    Point anchor = cardinality_anchor(end, away, across, along);
    for (int push = 0; push < kPushes; ++push) {
      if (segment_box_distance(end, away, multiplicity_box(anchor, text)) >= kClearOfLine) break;
      anchor = cardinality_anchor(end, away, across + (across < 0.0 ? -1.0 : 1.0) * (push + 1), along);
    }
    return anchor;
  };
  // `way` is the line from this end, `total` its whole length; a loop's is
  // walked round its bends, as past its short end leg a text would stand
  // off the loop.
  bool read = false;  // whether the last text placed is off every line and nearer its own
  auto place = [&](const std::vector<Point>& way, bool loop, bool squared, Point bowed, const std::string& text,
                   double total, std::size_t own, const std::vector<Point>& points) {
    read = true;
    Point end = way.front();
    Point away = way.size() > 1 ? way[1] : way.front();
    double dx = away.x - end.x;
    double dy = away.y - end.y;
    double side = -dy * bowed.x + dx * bowed.y < 0.0 ? -1.0 : 1.0;
    Point first = beside_end(end, away, side * kCardinalityAcross, kCardinalityAlong, text);
    if (BoxIndex::tests_on_this_thread() - tests_at_start > budget) return first;
    auto spot = [&](double across, double along) {
      if (!loop && !squared) return beside_end(end, away, across, along, text);
      double walked = 0.0;
      for (std::size_t i = 1; i < way.size(); ++i) {
        double leg = std::hypot(way[i].x - way[i - 1].x, way[i].y - way[i - 1].y);
        if (along <= walked + leg || i + 1 == way.size()) {
          return beside_end(way[i - 1], way[i], across, along - walked, text);
        }
        walked += leg;
      }
      return beside_end(end, away, across, along, text);
    };
    // Off every line and nearer its own than any other first, then off
    // every line, looking closer (in half steps) and farther along its end
    // leg (a loop's first half); then off other texts only; then farther
    // out across the line.
    double leg = squared ? total : std::hypot(dx, dy);
    double reach = loop ? total / 2 : std::min({leg, total * kNearItsEnd, kFarthestAlong});
    int reach_steps = static_cast<int>((reach - kCardinalityAlong) / (kStep / 2)) + 1;
    int clear_steps = loop ? std::max(reach_steps, 1) : std::max(2 * kSteps, reach_steps);
    // The spot `across` and `along`, taken when it is free (and clear of
    // lines, and nearer its own than any other, as asked).
    auto take = [&](double across, double along, bool own_nearest, bool clear_of_lines) -> std::optional<Point> {
      Point at = spot(across, along);
      Box box = grown(multiplicity_box(at, text), 1.0);
      if (taken.overlaps_any(box) || (clear_of_lines && !off_lines(box)) ||
          (own_nearest && !nearest_is_own(multiplicity_box(at, text), own, points))) {
        return std::nullopt;
      }
      taken.add(box);
      return at;
    };
    for (int pass = 0; pass < 4; ++pass) {
      read = pass == 0;
      bool own_nearest = pass == 0;
      bool clear_of_lines = pass <= 1;
      double stride = clear_of_lines ? kStep / 2 : kStep;
      double across = kCardinalityAcross + (pass == 3 ? kStep : 0.0);
      for (double turn : {1.0, -1.0}) {
        for (int step = 0; step < (clear_of_lines ? clear_steps : kSteps); ++step) {
          if (auto at = take(turn * side * across, kCardinalityAlong + stride * step, own_nearest, clear_of_lines)) {
            return *at;
          }
        }
      }
      if (pass != 0) continue;
      for (double turn : {1.0, -1.0}) {
        for (int step = 0; step < clear_steps; ++step) {
          if (auto at = take(turn * side * kCloserAcross, kCardinalityAlong + stride * step, true, true)) return *at;
        }
      }
    }
    read = false;
    taken.add(grown(multiplicity_box(first, text), 1.0));
    return first;
  };
  std::set<std::pair<std::size_t, bool>> unread;
  for (std::size_t r = 0; r < drawn.size(); ++r) {
    DrawnRelation& d = drawn[r];
    const auto& p = d.points;
    if (p.empty()) continue;
    double length = 0.0;
    for (std::size_t i = 1; i < p.size(); ++i) length += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    bool loop = d.relation->source == d.relation->target;
    if (!d.relation->source_cardinality.empty()) {
      d.source_cardinality =
          place(p, loop, d.squared_source, d.bowed, d.relation->source_cardinality, length, d.line, p);
      if (!read) unread.insert({r, true});
    }
    if (!d.relation->target_cardinality.empty()) {
      std::vector<Point> back(p.rbegin(), p.rend());
      d.target_cardinality =
          place(back, loop, d.squared_target, d.bowed, d.relation->target_cardinality, length, d.line, p);
      if (!read) unread.insert({r, false});
    }
  }
  return unread;
}

// What a relation label must leave free: every line's ends with its marker,
// every multiplicity and every class box. Lines are numbered by their place
// in `lines`.
LabelRoom label_room(const std::vector<DrawnRelation>& drawn, const LayoutResult& layout,
                     const std::vector<const std::vector<Point>*>& lines) {
  std::vector<Box> ends;
  std::vector<Box> multiplicities;
  for (const auto& d : drawn) {
    if (d.points.empty()) continue;
    ends.push_back(route_end_zone(d.points, false, kLineStub));
    ends.push_back(route_end_zone(d.points, true, marker_length(d.relation->rel_type)));
    if (d.source_cardinality) {
      multiplicities.push_back(multiplicity_box(*d.source_cardinality, d.relation->source_cardinality));
    }
    if (d.target_cardinality) {
      multiplicities.push_back(multiplicity_box(*d.target_cardinality, d.relation->target_cardinality));
    }
  }
  std::vector<Box> classes;
  for (const auto& [id, box] : layout.nodes) classes.push_back({box.x, box.y, box.width, box.height});
  return LabelRoom(ends, classes, multiplicities, lines);
}

// Every label by its own line, clear of line ends, multiplicities, boxes,
// other lines and the labels placed before it; labels of relations that
// share a line stand one under the other, in the order written.
void place_relation_labels(std::vector<DrawnRelation>& drawn, const LayoutResult& layout) {
  std::vector<const std::vector<Point>*> lines;
  std::map<std::size_t, std::size_t> number_of_line;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i].line != i) continue;
    number_of_line[i] = lines.size();
    lines.push_back(&drawn[i].points);
  }
  LabelRoom room = label_room(drawn, layout, lines);
  std::unordered_map<std::string, std::size_t> lines_at;
  for (const auto& d : drawn) {
    ++lines_at[d.relation->source];
    ++lines_at[d.relation->target];
  }
  std::map<std::size_t, std::vector<DrawnRelation*>> by_line;
  std::vector<std::size_t> line_order;
  for (auto& d : drawn) {
    if (d.points.empty() || d.relation->label.empty()) continue;
    auto& sharing = by_line[d.line];
    if (sharing.empty()) line_order.push_back(d.line);
    sharing.push_back(&d);
  }
  for (std::size_t line : line_order) {
    const auto& sharing = by_line[line];
    const DrawnRelation& owner = drawn[line];
    std::vector<TextSize> sizes;
    for (const DrawnRelation* d : sharing) {
      Box text = small_text_box(0.0, 0.0, d->relation->label);
      sizes.push_back({text.width, text.height});
    }
    // The label has no background: wherever it goes, it keeps its lift off
    // the line.
    Point mid = edge_midpoint(owner.points);
    Point lift{0.0, -kLabelLift - kBaselineBelowCentre};
    double settle_at = settle_fraction(lines_at[owner.relation->source], lines_at[owner.relation->target]);
    std::vector<Point> centres;
    if (owner.drop != DropEnd::none) {
      bool at_end = owner.drop == DropEnd::end;
      double end_room = (at_end ? marker_length(owner.relation->rel_type) : kLineStub) + kEndMargin;
      centres = place_label_by_drop(room, number_of_line.at(line), owner.points, at_end, owner.points, owner.bowed,
                                    sizes, end_room);
    }
    if (centres.empty()) {
      centres = place_label_stack(room, number_of_line.at(line), owner.points, {mid.x + lift.x, mid.y + lift.y}, lift,
                                  owner.bowed, sizes, settle_at, false);
    }
    for (std::size_t i = 0; i < sharing.size(); ++i) sharing[i]->label_centre = centres[i];
  }
}

void render_class_edge(SvgElement& root, const DrawnRelation& drawn, const Theme& theme) {
  const ClassRelation& relation = *drawn.relation;
  const std::vector<Point>& points = drawn.points;
  auto& group = root.append("g");
  group.set("class", "class-edge")
      .set("data-edge-source", relation.source)
      .set("data-edge-target", relation.target);
  append_relation_path(group, points, theme, is_dashed(relation.rel_type))
      .set("marker-end", marker_url(relation.rel_type));
  if (points.empty()) return;
  if (drawn.source_cardinality) {
    append_small_text(group, drawn.source_cardinality->x, drawn.source_cardinality->y, theme,
                      theme.text_color, relation.source_cardinality);
  }
  if (drawn.target_cardinality) {
    append_small_text(group, drawn.target_cardinality->x, drawn.target_cardinality->y, theme,
                      theme.text_color, relation.target_cardinality);
  }
  if (drawn.label_centre) {
    append_small_text(group, drawn.label_centre->x, drawn.label_centre->y + kBaselineBelowCentre, theme,
                      theme.text_color, relation.label);
  }
}

SvgElement& append_line(SvgElement& parent, double x1, double y, double x2, const Theme& theme) {
  auto& line = parent.append("line");
  line.set("x1", two_decimals(x1))
      .set("y1", two_decimals(y))
      .set("x2", two_decimals(x2))
      .set("y2", two_decimals(y))
      .set("stroke", theme.node_stroke)
      .set("stroke-width", "1");
  return line;
}

void append_member_text(SvgElement& group, double x, double y, const std::string& text,
                        const Theme& theme) {
  group.append("text")
      .set("x", two_decimals(x))
      .set("y", two_decimals(y))
      .set("dominant-baseline", "central")
      .set("font-family", theme.font_family)
      .set("font-size", font_px(kSmallFontSize))
      .set("fill", theme.node_text_color)
      .set_text(text);
}

void render_class_node(SvgElement& root, const ClassNode& node, const NodeLayout& box,
                       const Theme& theme) {
  auto& group = root.append("g");
  group.set("class", "class-node").set("data-node-id", node.id);
  append_box_rect(group, box, theme);
  double centre_x = box.x + box.width / 2;
  if (node.annotation) {
    group.append("text")
        .set("x", two_decimals(centre_x))
        .set("y", two_decimals(box.y + kAnnotationBaseline))
        .set("text-anchor", "middle")
        .set("font-family", theme.font_family)
        .set("font-size", font_px(kSmallFontSize))
        .set("font-style", "italic")
        .set("fill", theme.node_text_color)
        .set_text(*node.annotation);
  }
  double header = class_header_height(node);
  group.append("text")
      .set("x", two_decimals(centre_x))
      .set("y", two_decimals(box.y + header - kClassHeaderHeight + kNameBaseline))
      .set("text-anchor", "middle")
      .set("font-family", theme.font_family)
      .set("font-size", font_px(kClassNameFontSize))
      .set("font-weight", "bold")
      .set("fill", theme.node_text_color)
      .set_text(node.label);
  double divider = box.y + header;
  append_line(group, box.x, divider, box.x + box.width, theme);
  double fields = 0;
  for (const auto& member : node.members) {
    if (member.is_method) continue;
    append_member_text(group, box.x + kClassBoxPaddingH,
                       divider + (fields + 0.5) * kClassMemberLineHeight,
                       class_member_display(member), theme);
    fields += 1;
  }
  double second = divider + std::max(kClassMemberLineHeight * fields, kClassMemberLineHeight);
  append_line(group, box.x, second, box.x + box.width, theme);
  double methods = 0;
  for (const auto& member : node.members) {
    if (!member.is_method) continue;
    append_member_text(group, box.x + kClassBoxPaddingH,
                       second + (methods + 0.5) * kClassMemberLineHeight,
                       class_member_display(member), theme);
    methods += 1;
  }
}

// The route of a relation: its own direction first; else the reverse pair,
// turned round for inheritance and realization, which the layout runs from
// parent to child.
const EdgeLayout* find_route(const RouteIndex& routes, const ClassRelation& relation,
                             bool& reverse) {
  reverse = false;
  if (const EdgeLayout* edge = routes.find(relation.source, relation.target)) return edge;
  const EdgeLayout* edge = routes.find(relation.target, relation.source);
  reverse = edge != nullptr && (relation.rel_type == RelationType::INHERITANCE ||
                                relation.rel_type == RelationType::REALIZATION);
  return edge;
}

// Lines that leave a box's top or bottom so flat that they part too slowly
// for a multiplicity between two of them (they shift under it by more than
// its height) leave that side square first, as far as the texts beside
// their ends reach, and turn only below them: every line of a side where
// such a text (one of `unread`, by relation and whether at its source)
// found no spot reading as its line's, so that none slants across
// another's first leg. A line whose next point is too near the side keeps
// its end; a side where a leg would then pass through a box is left as it
// is. Whether any side was squared.
bool square_flat_ends(std::vector<DrawnRelation>& drawn, const std::set<std::pair<std::size_t, bool>>& unread,
                      const LayoutResult& layout) {
  constexpr double kSquareLeg = kCardinalityAlong + kTextDescent + 5.0;
  constexpr double kOnSide = 0.5;
  struct End {
    std::size_t relation;
    bool first;
  };
  std::map<std::pair<std::string, bool>, std::vector<End>> sides;  // by box and bottom side
  std::set<std::pair<std::string, bool>> flat;
  for (std::size_t r = 0; r < drawn.size(); ++r) {
    const auto& points = drawn[r].points;
    const ClassRelation& relation = *drawn[r].relation;
    if (points.size() < 2 || relation.source == relation.target) continue;
    for (bool first : {true, false}) {
      if (drawn[r].drop == (first ? DropEnd::start : DropEnd::end)) continue;
      const NodeLayout* box = layout.nodes.find(first ? relation.source : relation.target);
      if (box == nullptr) continue;
      Point end = first ? points.front() : points.back();
      Point next = first ? points[1] : points[points.size() - 2];
      bool bottom = std::abs(end.y - box->y - box->height) < kOnSide;
      if (!bottom && std::abs(end.y - box->y) >= kOnSide) continue;
      std::pair<std::string, bool> side{first ? relation.source : relation.target, bottom};
      sides[side].push_back({r, first});
      if (unread.count({r, first}) != 0 && std::abs(next.x - end.x) > kMostTextSlant * std::abs(next.y - end.y)) {
        flat.insert(side);
      }
    }
  }
  if (flat.empty()) return false;
  std::vector<Box> boxes;
  std::vector<const std::string*> ids;
  for (const auto& [id, box] : layout.nodes) {
    boxes.push_back({box.x + kOnSide, box.y + kOnSide, box.width - 2 * kOnSide, box.height - 2 * kOnSide});
    ids.push_back(&id);
  }
  BoxIndex index(boxes, BoxIndex::suggested_cell(boxes));
  // Whether the piece passes through a box the relation does not join.
  auto through_a_box = [&](Point a, Point b, const ClassRelation& relation) {
    Box span{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    return index.any_overlap(span, [&](std::size_t k) {
      return *ids[k] != relation.source && *ids[k] != relation.target && segment_meets_box(a, b, boxes[k]);
    });
  };
  bool squared = false;
  for (const auto& side : flat) {
    std::vector<std::pair<End, Point>> legs;
    bool clear = true;
    for (const End& end : sides[side]) {
      const auto& points = drawn[end.relation].points;
      Point from = end.first ? points.front() : points.back();
      Point next = end.first ? points[1] : points[points.size() - 2];
      if (std::abs(next.y - from.y) < 2 * kSquareLeg) continue;
      Point leg{from.x, from.y + (side.second ? kSquareLeg : -kSquareLeg)};
      const ClassRelation& relation = *drawn[end.relation].relation;
      clear = clear && !through_a_box(from, leg, relation) && !through_a_box(leg, next, relation);
      legs.push_back({end, leg});
    }
    if (!clear) continue;
    for (const auto& [end, leg] : legs) {
      DrawnRelation& d = drawn[end.relation];
      d.points.insert(end.first ? d.points.begin() + 1 : d.points.end() - 1, leg);
      (end.first ? d.squared_source : d.squared_target) = true;
      squared = true;
    }
  }
  return squared;
}

}  // namespace

std::string render_class_diagram(const ClassDiagram& diagram, const LayoutResult& layout,
                                 const Theme* theme_or_null) {
  const Theme& theme = theme_or_null != nullptr ? *theme_or_null : DEFAULT_THEME;
  RouteIndex routes(layout.edges);
  std::vector<const ClassRelation*> relations;
  std::vector<RouteClaim> claims;
  for (const auto& relation : diagram.relations) {
    bool reverse = false;
    const EdgeLayout* route = find_route(routes, relation, reverse);
    if (route == nullptr) continue;
    Box label = relation.label.empty() ? Box{} : small_text_box(0.0, 0.0, relation.label);
    relations.push_back(&relation);
    claims.push_back({route, reverse, {label.width, label.height}});
  }
  auto outline = [&](const std::string& id, Point, Point moved) -> std::optional<Point> {
    const NodeLayout* box = layout.nodes.find(id);
    return box != nullptr ? box_outline_point(*box, moved) : std::nullopt;
  };
  std::vector<OwnRoute> own = own_routes(claims, layout.nodes, outline);
  std::vector<std::pair<std::string, std::string>> ends;
  for (const ClassRelation* relation : relations) ends.push_back({relation->source, relation->target});
  std::vector<EndTexts> end_texts;
  for (const ClassRelation* relation : relations) {
    auto size = [](const std::string& text) -> TextSize {
      if (text.empty()) return {};
      Box box = small_text_box(0.0, 0.0, text);
      return {box.width, box.height};
    };
    end_texts.push_back({size(relation->source_cardinality), size(relation->target_cardinality)});
  }
  spread_ends_on_sides(own, ends, layout.nodes, end_texts);
  std::vector<DrawnRelation> drawn;
  for (std::size_t i = 0; i < relations.size(); ++i) {
    drawn.push_back({relations[i], std::move(own[i].points), own[i].line, own[i].bowed, {}, {}, {}, own[i].drop});
  }
  std::set<std::pair<std::size_t, bool>> unread = place_cardinalities(drawn, layout);
  if (!unread.empty() && square_flat_ends(drawn, unread, layout)) {
    for (auto& d : drawn) d.source_cardinality = d.target_cardinality = std::nullopt;
    place_cardinalities(drawn, layout);
  }
  place_relation_labels(drawn, layout);

  // A label moved beside its line may reach past the layout; the view box
  // takes it in.
  double left = 0.0;
  double top = 0.0;
  double right = layout.width;
  double bottom = layout.height;
  auto include = [&](const Box& box) {
    left = std::min(left, box.x);
    top = std::min(top, box.y);
    right = std::max(right, box.x + box.width);
    bottom = std::max(bottom, box.y + box.height);
  };
  for (const auto& d : drawn) {
    // Lines bowed apart and multiplicities may pass beside the outermost boxes.
    for (const auto& p : d.points) include({p.x, p.y, 0.0, 0.0});
    if (d.source_cardinality) include(multiplicity_box(*d.source_cardinality, d.relation->source_cardinality));
    if (d.target_cardinality) include(multiplicity_box(*d.target_cardinality, d.relation->target_cardinality));
    if (!d.label_centre) continue;
    include(small_text_box(d.label_centre->x, d.label_centre->y + kBaselineBelowCentre, d.relation->label));
  }
  double width = std::max(right - left + 2 * kPadding, 1.0);
  double height = std::max(bottom - top + 2 * kPadding, 1.0);
  std::string origin = left == 0.0 && top == 0.0
                           ? std::string("-20 -20")
                           : two_decimals(left - kPadding) + " " + two_decimals(top - kPadding);
  SvgElement root = make_svg_root(origin, width, height, theme.background_color);
  make_class_defs(root.append("defs"), theme.edge_stroke);
  root.append("style").set_text(box_diagram_css(theme, "class-node", "class-edge"));
  for (const auto& relation : drawn) render_class_edge(root, relation, theme);

  std::unordered_map<std::string, const ClassNode*> classes;
  for (const auto& node : diagram.classes) classes.emplace(node.id, &node);
  for (const auto& [id, box] : layout.nodes) {
    auto found = classes.find(id);
    ClassNode stand_in{id, id, std::nullopt, {}};
    render_class_node(root, found != classes.end() ? *found->second : stand_in, box, theme);
  }
  return write_svg_tree(root);
}

}  // namespace skedra
