/*
 * Turns laid-out edges into SVG paths, markers and labels, and supplies the geometry other stages
 * use to measure drawn lines and place labels. A route is drawn either as straight segments or as
 * a Catmull-Rom curve through its points; a self-loop of 13 or more points is drawn as four given
 * cubics. Ends that carry a marker are first pulled back so the marker's tip lands where the route
 * ended. for_each_drawn_piece is the one source of the cubic pieces, so path data, drawn_edge_bbox
 * and drawn_edge_points stay consistent. Labels are sized from a fixed per-character width, start
 * near their route, and place_labels then pushes them off edge routes, nodes and each other in
 * bounded rounds.
 */
#include "skedra/render/edge_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "skedra/measure/text_measurer.h"
#include "skedra/render/box_index.h"
#include "skedra/render/number_format.h"

namespace skedra {

namespace {

// Both edges of a two-way pair move by this amount. Their chords point in opposite directions, so
// they shift to opposite sides and end up about 8 apart.
constexpr double kBidiOffset = 4.0;
// Label width is estimated as 7 per code point, with no font measurement.
constexpr double kLabelCharWidth = 7.0;
// Each label line adds 16 to the label's height.
constexpr double kLabelLineHeight = 16.0;
// Padding added on every side of the label text.
constexpr double kLabelPadding = 4.0;
// Space left between a label and whatever it was pushed away from.
constexpr double kLabelGap = 10.0;
// place_labels stops after 30 rounds, even if overlaps remain.
constexpr int kLabelRounds = 30;
// Labels that start in a pile (thousands of edges between the same two
// nodes) would cost the square of their number in every round, however the
// overlaps are found. The overlap tests come out of a budget that grows with
// the number of labels and is far above what spread-out labels use (a few
// dozen per label); once it is spent the labels keep the places reached.
constexpr std::size_t kPlacementTestsFloor = 1'000'000;
// For example, 1000 labels get a budget of 1,000,000 + 256 × 1000 = 1,256,000 overlap tests.
constexpr std::size_t kPlacementTestsPerLabel = 256;
// Legs shorter than this are treated as having zero length.
constexpr double kTiny = 0.000001;

std::string num(double value) { return format_float(value); }

// Counts every byte except UTF-8 continuation bytes (bit pattern 10xxxxxx), so "é", which is two
// bytes, counts as one.
std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}
// The caller chooses the number form; the two forms differ only in how digits are written.
void append_number(std::string& out, double value, PathNumbers numbers) {
  if (numbers == PathNumbers::trimmed) {
    append_trimmed_number(out, value);
  } else {
    out += format_float(value);
  }
}

void append_point(std::string& out, const Point& p, PathNumbers numbers) {
  append_number(out, p.x, numbers);
  out += ',';
  append_number(out, p.y, numbers);
}

// Only these three edge types show an end arrow when the target end asks for one.
bool is_arrow_type(EdgeType type) {
  return type == EdgeType::arrow || type == EdgeType::dotted_arrow ||
         type == EdgeType::thick_arrow;
}

// How far the marker reaches past its reference point. The arrow marker is 8 wide with refX 0, so
// cutting the line by 8 puts its tip at the old end. The circle and cross markers are centred on
// the reference point and reach 4 past it.
double shorten_by(ArrowType arrow) {
  switch (arrow) {
    case ArrowType::arrow: return 8.0;
    case ArrowType::circle:
    case ArrowType::cross: return 4.0;
    case ArrowType::none: return 0.0;
  }
  // Reached only for a value outside the listed enumerators.
  return 0.0;
}

// Circle and cross markers appear with any edge type. An end arrow on a type that is not an arrow
// type, such as open, draws no marker, and the line is then not shortened either.
std::optional<std::string> marker_end_url(const Edge& edge) {
  switch (edge.target_arrow) {
    case ArrowType::arrow:
      if (is_arrow_type(edge.edge_type)) return "url(#arrow)";
      return std::nullopt;
    case ArrowType::circle: return "url(#circle-end)";
    case ArrowType::cross: return "url(#cross-end)";
    case ArrowType::none: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> marker_start_url(const Edge& edge) {
  // The start end only ever gets the reversed arrow. A circle or cross requested at the source
  // draws nothing.
  if (edge.source_arrow == ArrowType::arrow) return "url(#arrow-reverse)";
  return std::nullopt;
}

// Moves the last point back along the last leg. For example, before (0,0), last (0,20) and amount
// 8 give a new last point (0,12).
void shorten_end(std::vector<Point>& points, double amount) {
  if (points.size() < 2) return;
  Point& last = points.back();
  const Point& before = points[points.size() - 2];
  double dx = last.x - before.x;
  double dy = last.y - before.y;
  double length = std::hypot(dx, dy);
  // A leg no longer than the cut is left whole, so the end can never pass the point before it.
  if (length < kTiny || length <= amount) return;
  last = {last.x - dx / length * amount, last.y - dy / length * amount};
}

// Mirrors shorten_end at the front of the route, along the first leg.
void shorten_start(std::vector<Point>& points, double amount) {
  if (points.size() < 2) return;
  Point& first = points.front();
  const Point& after = points[1];
  double dx = after.x - first.x;
  double dy = after.y - first.y;
  double length = std::hypot(dx, dy);
  if (length < kTiny || length <= amount) return;
  first = {first.x + dx / length * amount, first.y + dy / length * amount};
}

// The cubic pieces a line is drawn with, as `piece(from, control1, control2,
// to)`: a self-loop's 13 points are four pieces as they stand; other points
// are passed through by a Catmull-Rom curve. Drawing, bounds and the traced
// line all walk the same pieces.
template <typename Piece>
void for_each_drawn_piece(const std::vector<Point>& p, bool self_loop, Piece&& piece) {
  // Piece k uses points 3k to 3k+3, so the pieces share their ends at points 3, 6 and 9. Only the
  // first 13 points are read, so the caller must supply at least 13.
  if (self_loop) {
    for (int segment = 0; segment < 4; ++segment) {
      int base = 1 + segment * 3;
      piece(p[base - 1], p[base], p[base + 1], p[base + 2]);
    }
    return;
  }
  // The controls lie a sixth of the neighbour-to-neighbour span from each end, and a missing
  // neighbour at either end is replaced by the end point itself. For example, (0,0),(6,0),(12,6)
  // give first-piece controls (1,0) and (4,-1).
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const Point& p0 = i == 0 ? p[0] : p[i - 1];
    const Point& p1 = p[i];
    const Point& p2 = p[i + 1];
    const Point& p3 = i + 2 < p.size() ? p[i + 2] : p[i + 1];
    piece(p1, Point{p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6},
          Point{p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6}, p2);
  }
}

// Room for path data through that many points: a curve writes three
// points per leg, each two numbers of a few digits.
std::size_t path_room(std::size_t points) { return 16 + points * 3 * 24; }

// The point list must not be empty, because front() is read. The callers pass at least three
// points, or thirteen for a loop.
std::string cubic_path_d(const std::vector<Point>& points, bool self_loop, PathNumbers numbers) {
  std::string out;
  out.reserve(path_room(points.size()));
  out += 'M';
  append_point(out, points.front(), numbers);
  for_each_drawn_piece(points, self_loop, [&](const Point&, const Point& c1, const Point& c2, const Point& to) {
    out += " C";
    append_point(out, c1, numbers);
    out += ' ';
    append_point(out, c2, numbers);
    out += ' ';
    append_point(out, to, numbers);
  });
  return out;
}

// A self-edge with fewer than 13 points is drawn like any other route.
bool is_drawn_as_loop(const EdgeLayout& edge_layout) {
  return edge_layout.source == edge_layout.target && edge_layout.points.size() >= 13;
}

// A type outside the listed cases adds no styling attributes.
void append_style(SvgElement& path, EdgeType type) {
  switch (type) {
    case EdgeType::arrow:
    case EdgeType::open: path.set("stroke-width", "2"); break;
    case EdgeType::dotted:
    case EdgeType::dotted_arrow:
      path.set("stroke-width", "2").set("stroke-dasharray", "5,5");
      break;
    case EdgeType::thick:
    case EdgeType::thick_arrow: path.set("stroke-width", "3.5"); break;
    case EdgeType::invisible: path.set("stroke-width", "0").set("visibility", "hidden"); break;
  }
}

void render_edge_label(SvgElement& parent, const std::string& label, Point centre,
                       const std::string& background) {
  parent.children().reserve(parent.children().size() + 2);
  auto lines = split_label_lines(label);
  Box box = label_bbox(label, centre);
  // The background rect is appended before the text, so the text is painted on top of it.
  parent.append("rect")
      .set("x", num(box.x))
      .set("y", num(box.y))
      .set("width", num(box.width))
      .set("height", num(box.height))
      .set("fill", background)
      .set("stroke", "none");
  auto& text = parent.append("text");
  text.set("x", num(centre.x)).set("y", num(centre.y));
  text.set("text-anchor", "middle").set("dominant-baseline", "central");
  if (lines.size() == 1) {
    text.set_text(lines[0]);
    return;
  }
  // This centres the block of lines on the label centre. For example, three lines start at -1.2em
  // and then step down 1.2em each, giving lines at -1.2, 0 and +1.2em.
  double first_dy = -1.2 * static_cast<double>(lines.size() - 1) / 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto& tspan = text.append("tspan");
    tspan.set("x", num(centre.x));
    tspan.set("dy", (i == 0 ? num(first_dy) : std::string("1.2")) + "em");
    tspan.set_text(lines[i]);
  }
}

// `entry` indexes the input entries, while a Placement's own position follows the sorted order.
// `box` is kept matching `centre` by place_labels' move.
struct Placement {
  std::size_t entry = 0;
  bool back_edge = false;
  Point centre;
  Box box;
};

// `w` is taken from the code-point count of the whole label, not of its longest line.
Point start_position(const LabelEntry& entry, bool back_edge,
                     const std::set<std::string>* diamonds) {
  const auto& points = entry.edge.points;
  double w = static_cast<double>(count_code_points(entry.label)) * kLabelCharWidth +
             2 * kLabelPadding;
  // A rising route with three or more points gets its label to the right of its rightmost point,
  // with the label's left side 6 beyond that point.
  if (back_edge && points.size() >= 3) {
    const Point* apex = &points[0];
    for (const auto& p : points) {
      if (p.x > apex->x) apex = &p;
    }
    return {apex->x + w / 2 + 6, apex->y};
  }
  if (back_edge) {
    // A two-point rising route gets its label to the left of the route's midpoint, with the
    // label's right side 10 short of it.
    Point mid = edge_midpoint(points);
    return {mid.x - w / 2 - 10, mid.y};
  }
  bool source_diamond = diamonds != nullptr && diamonds->count(entry.edge.source) != 0;
  bool target_diamond = diamonds != nullptr && diamonds->count(entry.edge.target) != 0;
  // The label is moved away from a diamond end. On a straight route of length 100 whose source is
  // a diamond, the label starts 65 from the source.
  if (source_diamond && !target_diamond) return point_along_polyline(points, 0.65);
  if (target_diamond && !source_diamond) return point_along_polyline(points, 0.35);
  return edge_midpoint(points);
}

}  // namespace

// Defines the four markers whose ids marker_end_url and marker_start_url refer to. Each is 8 by 8
// in user units, whatever the stroke width.
void make_edge_defs(SvgElement& parent, const std::string& edge_stroke) {
  auto marker = [&](const char* id, const char* view_box, const char* ref_x, const char* ref_y,
                    const char* orient) -> SvgElement& {
    auto& m = parent.append("marker");
    m.set("id", id)
        .set("viewBox", view_box)
        .set("markerWidth", "8")
        .set("markerHeight", "8")
        .set("refX", ref_x)
        .set("refY", ref_y)
        .set("orient", orient)
        .set("markerUnits", "userSpaceOnUse");
    return m;
  };
  marker("arrow", "0 0 10 10", "0", "5", "auto")
      .append("path")
      .set("d", "M 0 0 L 10 5 L 0 10 z")
      .set("fill", edge_stroke);
  marker("circle-end", "0 0 10 10", "5", "5", "auto")
      .append("circle")
      .set("cx", "5")
      .set("cy", "5")
      .set("r", "5")
      .set("fill", edge_stroke);
  marker("cross-end", "0 0 11 11", "5.5", "5.5", "auto")
      .append("path")
      .set("d", "M 1,1 l 9,9 M 10,1 l -9,9")
      .set("stroke", edge_stroke)
      .set("stroke-width", "2");
  // "auto-start-reverse" flips the same triangle at a path's start, so it points back at the
  // source.
  marker("arrow-reverse", "0 0 10 10", "0", "5", "auto-start-reverse")
      .append("path")
      .set("d", "M 0 0 L 10 5 L 0 10 z")
      .set("fill", edge_stroke);
}

// A single point gives only "M x,y".
std::string points_to_path_d(const std::vector<Point>& points, bool smooth, PathNumbers numbers) {
  if (points.empty()) return "";
  std::string out;
  out.reserve(path_room(points.size()));
  out += 'M';
  append_point(out, points[0], numbers);
  if (points.size() == 1) return out;
  // Two points are drawn straight even when smoothing is requested; their Catmull-Rom piece would
  // be a straight line anyway.
  if (points.size() == 2 || !smooth) {
    for (std::size_t i = 1; i < points.size(); ++i) {
      out += " L";
      append_point(out, points[i], numbers);
    }
    return out;
  }
  return cubic_path_d(points, false, numbers);
}

namespace {

// The extremes of one coordinate of a cubic piece: its ends and wherever its
// derivative vanishes inside it.
void cubic_range(double p0, double c1, double c2, double p3, double& low, double& high) {
  auto at = [&](double t) {
    double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
  };
  low = std::min({low, p0, p3});
  high = std::max({high, p0, p3});
  // a, b and c are the coefficients of the derivative divided by 3, written as a·t² + b·t + c.
  double a = -p0 + 3 * c1 - 3 * c2 + p3;
  double b = 2 * (p0 - 2 * c1 + c2);
  double c = c1 - p0;
  double roots[2];
  int count = 0;
  // When a is near zero the derivative is linear, giving at most one root. A near-zero b as well
  // means there is no interior extreme.
  if (std::abs(a) < 1e-12) {
    if (std::abs(b) > 1e-12) roots[count++] = -c / b;
  } else {
    double disc = b * b - 4 * a * c;
    if (disc >= 0) {
      roots[count++] = (-b + std::sqrt(disc)) / (2 * a);
      roots[count++] = (-b - std::sqrt(disc)) / (2 * a);
    }
  }
  for (int k = 0; k < count; ++k) {
    double t = roots[k];
    // Roots outside the open interval are skipped because the ends are already counted.
    if (t > 0 && t < 1) {
      low = std::min(low, at(t));
      high = std::max(high, at(t));
    }
  }
}

}  // namespace

// Gives the box of the line as drawn, curves included, so a bulging curve is measured past its
// points. Marker cut-backs are not applied. An empty route gives a default Box.
Box drawn_edge_bbox(const EdgeLayout& edge_layout, bool smooth) {
  const auto& p = edge_layout.points;
  if (p.empty()) return {};
  double min_x = p[0].x, max_x = p[0].x, min_y = p[0].y, max_y = p[0].y;
  auto piece = [&](Point a, Point c1, Point c2, Point b) {
    cubic_range(a.x, c1.x, c2.x, b.x, min_x, max_x);
    cubic_range(a.y, c1.y, c2.y, b.y, min_y, max_y);
  };
  const bool loop = is_drawn_as_loop(edge_layout);
  if (loop || (smooth && p.size() >= 3)) {
    for_each_drawn_piece(p, loop, piece);
  } else {
    for (const auto& q : p) {
      min_x = std::min(min_x, q.x);
      max_x = std::max(max_x, q.x);
      min_y = std::min(min_y, q.y);
      max_y = std::max(max_y, q.y);
    }
  }
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

// Samples the drawn line as a polyline. Marker cut-backs are applied as in render_edge, but loops
// are left uncut, also as in render_edge. A missing Edge is replaced by one with only its ends
// set.
std::vector<Point> drawn_edge_points(const EdgeLayout& edge_layout, const Edge* ir_edge, bool smooth,
                                     double finest_step) {
  // Steps per cubic piece: a piece a layer long bends by a few pixels
  // between steps at most.
  constexpr int kCurveSteps = 12;
  constexpr double kMostSteps = 256;
  Edge fallback{.source = edge_layout.source, .target = edge_layout.target};
  const Edge& edge = ir_edge != nullptr ? *ir_edge : fallback;
  std::vector<Point> out;
  auto follow = [&](Point p0, Point c1, Point c2, Point p3) {
    if (out.empty()) out.push_back(p0);
    int steps = kCurveSteps;
    if (finest_step > 0.0) {
      // The curve is no longer than the polygon of its control points.
      double reach = std::hypot(c1.x - p0.x, c1.y - p0.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) +
                     std::hypot(p3.x - c2.x, p3.y - c2.y);
      // For example, a control polygon 300 long with finest_step 2 gives 150 steps; one 10 long
      // gives 5, which is raised to 12. Zero or negative finest_step keeps 12 steps.
      steps = static_cast<int>(std::clamp(std::ceil(reach / finest_step), double{kCurveSteps}, kMostSteps));
    }
    // Each piece adds only t > 0, so the end a piece shares with the previous piece is not added
    // twice.
    for (int step = 1; step <= steps; ++step) {
      double t = static_cast<double>(step) / steps;
      double u = 1 - t;
      out.push_back({u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                     u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y});
    }
  };
  if (is_drawn_as_loop(edge_layout)) {
    out.reserve(4 * kCurveSteps + 1);
    for_each_drawn_piece(edge_layout.points, true, follow);
    return out;
  }
  auto points = edge_layout.points;
  if (marker_end_url(edge)) shorten_end(points, shorten_by(edge.target_arrow));
  if (marker_start_url(edge)) shorten_start(points, shorten_by(edge.source_arrow));
  // A straight route is returned as its possibly shortened points, without sampling.
  if (points.size() < 3 || !smooth) return points;
  out.reserve((points.size() - 1) * kCurveSteps + 1);
  for_each_drawn_piece(points, false, follow);
  return out;
}

// Two edges are drawn alike when each end is cut back by the same amount, or both ends are uncut.
// A null edge compares as a default-built Edge.
bool drawn_alike(const Edge* a, const Edge* b) {
  // How far each end is cut back for its marker; none without one.
  auto cuts = [](const Edge* ir_edge) {
    Edge fallback;
    const Edge& edge = ir_edge != nullptr ? *ir_edge : fallback;
    return std::pair{marker_end_url(edge) ? std::optional(shorten_by(edge.target_arrow)) : std::nullopt,
                     marker_start_url(edge) ? std::optional(shorten_by(edge.source_arrow)) : std::nullopt};
  };
  return cuts(a) == cuts(b);
}

void render_edge(SvgElement& parent, const EdgeLayout& edge_layout, const Edge* ir_edge,
                 bool smooth, const std::string& edge_label_bg, std::optional<Point> label_pos,
                 bool skip_label, PathNumbers numbers) {
  Edge fallback{.source = edge_layout.source, .target = edge_layout.target};
  const Edge& edge = ir_edge != nullptr ? *ir_edge : fallback;
  auto& group = parent.append("g");
  // The data attributes carry the route's ends so the SVG can be matched back to its edge.
  group.set("class", "edge")
      .set("data-edge-source", edge_layout.source)
      .set("data-edge-target", edge_layout.target);
  auto end_marker = marker_end_url(edge);
  auto start_marker = marker_start_url(edge);
  std::string d;
  if (is_drawn_as_loop(edge_layout)) {
    d = cubic_path_d(edge_layout.points, true, numbers);
  } else {
    auto points = edge_layout.points;
    // The marker attributes below are set from the same end_marker and start_marker tests, so a
    // line is shortened exactly where a marker covers its end.
    if (end_marker) shorten_end(points, shorten_by(edge.target_arrow));
    if (start_marker) shorten_start(points, shorten_by(edge.source_arrow));
    d = points_to_path_d(points, smooth, numbers);
  }
  auto& path = group.append("path");
  path.set("d", d);
  append_style(path, edge.edge_type);
  if (end_marker) path.set("marker-end", *end_marker);
  if (start_marker) path.set("marker-start", *start_marker);
  if (!skip_label && edge.label && !edge.label->empty()) {
    // Without a given position, the label goes at the midpoint of the uncut route.
    render_edge_label(group, *edge.label, label_pos.value_or(edge_midpoint(edge_layout.points)),
                      edge_label_bg);
  }
}

void render_label_group(SvgElement& parent, const EdgeLayout& edge_layout,
                        const std::string& label, const std::string& edge_label_bg,
                        std::optional<Point> label_pos) {
  // An empty label writes nothing, not even the group.
  if (label.empty()) return;
  auto& group = parent.append("g");
  group.set("class", "edge-label")
      .set("data-edge-source", edge_layout.source)
      .set("data-edge-target", edge_layout.target);
  render_edge_label(group, label, label_pos.value_or(edge_midpoint(edge_layout.points)),
                    edge_label_bg);
}

void render_edge_label_only(SvgElement& parent, const EdgeLayout& edge_layout,
                            const Edge* ir_edge, const std::string& edge_label_bg,
                            std::optional<Point> label_pos) {
  // A null edge or an edge with no label writes nothing. An empty label is dropped by
  // render_label_group.
  if (ir_edge == nullptr || !ir_edge->label) return;
  render_label_group(parent, edge_layout, *ir_edge->label, edge_label_bg, label_pos);
}

Box label_bbox(const std::string& label, Point centre) {
  // The lines are walked in place: this runs several times for every label.
  std::size_t lines = 0;
  std::size_t longest = 0;
  for_each_label_line(label, [&](std::string_view line) {
    ++lines;
    longest = std::max(longest, count_code_points(line));
  });
  // For example, two lines whose longer line has four code points give width 4·7+8 = 36 and height
  // 2·16+8 = 40.
  double width = static_cast<double>(longest) * kLabelCharWidth + 2 * kLabelPadding;
  double height = static_cast<double>(lines) * kLabelLineHeight + 2 * kLabelPadding;
  return {centre.x - width / 2, centre.y - height / 2, width, height};
}

Point edge_midpoint(const std::vector<Point>& points) {
  if (points.empty()) return {0, 0};
  if (points.size() == 1) return points[0];
  // Takes the middle leg by index, not by length. With four points this is halfway between points
  // 1 and 2; with three points it is halfway along the first leg.
  std::size_t m = points.size() / 2;
  return {(points[m - 1].x + points[m].x) / 2, (points[m - 1].y + points[m].y) / 2};
}

// lengths[i] holds the length of the leg from point i to point i+1. The total is returned.
double leg_lengths(const std::vector<Point>& points, std::vector<double>& lengths) {
  lengths.clear();
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    lengths.push_back(std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y));
    total += lengths.back();
  }
  return total;
}

RouteSpot spot_along(const std::vector<Point>& points, double at) {
  // Each leg's length is taken once: this runs for every label placed.
  thread_local std::vector<double> lengths;
  double total = leg_lengths(points, lengths);
  return spot_along(points, lengths, total, at);
}

// Returns the point at fraction `at` of the route's length, together with the unit direction of
// the leg it lies on. For example, (0,0),(10,0),(10,10) at 0.75 gives point (10,5) and direction
// (0,1).
RouteSpot spot_along(const std::vector<Point>& points, const std::vector<double>& lengths, double total, double at) {
  if (points.empty()) return {{0, 0}, {0.0, 1.0}};
  if (points.size() == 1) return {points[0], {0.0, 1.0}};
  double target = total * at;
  std::optional<Point> point;
  if (total < kTiny) point = points[0];
  double walked = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point& a = points[i - 1];
    const Point& b = points[i];
    double length = lengths[i - 1];
    // A zero-length leg yields its start point, but the direction is taken from the next leg that
    // has length.
    if (!point && walked + length >= target) {
      point = length < kTiny ? a : Point{a.x + (b.x - a.x) * ((target - walked) / length),
                                         a.y + (b.y - a.y) * ((target - walked) / length)};
    }
    if (length > kTiny && walked + length >= target) {
      return {point.value_or(points.back()), {(b.x - a.x) / length, (b.y - a.y) / length}};
    }
    walked += length;
  }
  // A degenerate route, or a target past the end, falls back to the last point and direction
  // (0,1).
  return {point.value_or(points.back()), {0.0, 1.0}};
}

Point point_along_polyline(const std::vector<Point>& points, double fraction) {
  return spot_along(points, fraction).point;
}

Box grown(const Box& box, double by) {
  return {box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by};
}

Box box_around(Point centre, double width, double height) {
  return {centre.x - width / 2, centre.y - height / 2, width, height};
}

bool segment_meets_box(Point a, Point b, const Box& box) {
  // Most segments asked about pass wide of the box.
  if (std::max(a.x, b.x) < box.x || std::min(a.x, b.x) > box.x + box.width || std::max(a.y, b.y) < box.y ||
      std::min(a.y, b.y) > box.y + box.height) {
    return false;
  }
  double t0 = 0.0;
  double t1 = 1.0;
  double dx = b.x - a.x;
  double dy = b.y - a.y;
  // Clips the segment against each side, Liang–Barsky style: p is the direction component and q
  // the distance to that side. A segment parallel to a side (p = 0) misses when it lies outside
  // that side.
  const std::pair<double, double> sides[] = {{-dx, a.x - box.x},
                                             {dx, box.x + box.width - a.x},
                                             {-dy, a.y - box.y},
                                             {dy, box.y + box.height - a.y}};
  for (auto [p, q] : sides) {
    if (p == 0.0) {
      if (q < 0.0) return false;
      continue;
    }
    double r = q / p;
    if (p < 0.0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

// Gives the box of the points alone; one point gives a zero-size box.
Box edge_path_bbox(const std::vector<Point>& points) {
  if (points.empty()) return {};
  double min_x = points[0].x, max_x = points[0].x, min_y = points[0].y, max_y = points[0].y;
  for (const auto& p : points) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  return {min_x, min_y, max_x - min_x, max_y - min_y};
}

std::vector<Point> place_labels(const std::vector<LabelEntry>& entries,
                                const std::vector<EdgeLayout>* obstacle_edges,
                                const std::set<std::string>* diamond_node_ids,
                                const std::vector<Box>* node_bboxes) {
  std::vector<Point> result(entries.size());
  if (entries.empty()) return result;

  std::vector<Placement> placements;
  placements.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& points = entries[i].edge.points;
    // SVG y grows downward, so a route that ends higher than it starts is a back edge.
    bool back_edge = points.size() >= 2 && points.back().y < points.front().y;
    Point centre = start_position(entries[i], back_edge, diamond_node_ids);
    placements.push_back({i, back_edge, centre, label_bbox(entries[i].label, centre)});
  }
  // Sorts top to bottom, then left to right, and ties keep input order. Overlaps are always
  // resolved from the earlier label in this order.
  std::stable_sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) {
    if (a.centre.y != b.centre.y) return a.centre.y < b.centre.y;
    return a.centre.x < b.centre.x;
  });

  std::vector<Box> obstacles;
  if (obstacle_edges != nullptr) {
    for (const auto& edge : *obstacle_edges) {
      Box box = edge_path_bbox(edge.points);
      // A route with a zero-size box, such as an empty or one-point route, is not an obstacle. A
      // horizontal route still counts, because its width is above zero.
      if (box.width > 0 || box.height > 0) obstacles.push_back(box);
    }
  }
  std::vector<Box> node_obstacles;
  if (node_bboxes != nullptr) {
    // Nodes are enlarged by 4 so that labels pushed off them keep a margin.
    for (const auto& box : *node_bboxes) node_obstacles.push_back(grown(box, 4.0));
  }

  // Indexes answer "the next box after k that overlaps" in the order the
  // pairwise scans used to meet them, so labels end where they always did.
  std::vector<Box> label_boxes;
  label_boxes.reserve(placements.size());
  for (const auto& p : placements) label_boxes.push_back(p.box);
  BoxIndex labels(label_boxes, BoxIndex::suggested_cell(label_boxes));
  BoxIndex edge_index(obstacles, BoxIndex::suggested_cell(label_boxes));
  BoxIndex node_index(node_obstacles, BoxIndex::suggested_cell(label_boxes));

  // Keeps the placement's box and the label index in step with its centre.
  auto move = [&](std::size_t index, double dx, double dy) {
    Placement& p = placements[index];
    p.centre.x += dx;
    p.centre.y += dy;
    p.box = label_bbox(entries[p.entry].label, p.centre);
    labels.update(index, p.box);
  };

  // Tests are counted per thread, so the budget measures only the tests made by this call.
  const std::size_t tests_before = BoxIndex::tests_on_this_thread();
  const std::size_t budget = kPlacementTestsFloor + kPlacementTestsPerLabel * placements.size();
  auto spent = [&] { return BoxIndex::tests_on_this_thread() - tests_before > budget; };

  for (int round = 0; round < kLabelRounds && !spent(); ++round) {
    bool moved = false;
    for (std::size_t i = 0; i < placements.size() && !spent(); ++i) {
      Placement& current = placements[i];
      // A forward-edge label is pushed left until its right side is 10 short of the route box it
      // overlaps. For example, right side 90 and obstacle x 70 give a move of -30.
      if (!current.back_edge) {
        std::optional<std::size_t> k;
        // Each search resumes after the last box found, so every obstacle is tried once per pass
        // even though the label moves.
        while (!spent() && (k = edge_index.first_overlap(current.box, k))) {
          const Box& obstacle = obstacles[*k];
          move(i, -(current.box.x + current.box.width - obstacle.x + kLabelGap), 0);
          moved = true;
        }
      } else if (node_bboxes != nullptr) {
        std::optional<std::size_t> k;
        while (!spent() && (k = node_index.first_overlap(current.box, k))) {
          const Box& node = node_obstacles[*k];
          const Box& l = current.box;
          double right = node.x + node.width - l.x + kLabelGap;
          double left = l.x + l.width - node.x + kLabelGap;
          double down = node.y + node.height - l.y + kLabelGap;
          double up = l.y + l.height - node.y + kLabelGap;
          double smallest = std::min({right, left, down, up});
          // Takes the shortest way out of the node. Ties prefer down, then up, then right, then
          // left.
          if (smallest == down) move(i, 0, down);
          else if (smallest == up) move(i, 0, -up);
          else if (smallest == right) move(i, right, 0);
          else move(i, -left, 0);
          moved = true;
        }
      }
      // Starting after i means only later labels are tested, so each pair is handled once per
      // round from its earlier label.
      std::optional<std::size_t> j = i;
      while (!spent() && (j = labels.first_overlap(current.box, j))) {
        const Placement& other = placements[*j];
        double vertical = current.box.y + current.box.height - other.box.y + kLabelGap;
        double horizontal = current.box.x + current.box.width - other.box.x + kLabelGap;
        // Both labels move half the needed distance in opposite directions. For example, current
        // bottom 100 and other top 90 give vertical 20, and each moves 10, which leaves a gap of
        // 10.
        if (vertical <= horizontal) {
          move(i, 0, -vertical / 2);
          move(*j, 0, vertical / 2);
        } else {
          move(i, -horizontal / 2, 0);
          move(*j, horizontal / 2, 0);
        }
        moved = true;
      }
    }
    // A round in which nothing moved ends the search early.
    if (!moved) break;
  }
  // Writes the centres back in input order.
  for (const auto& p : placements) result[p.entry] = p.centre;
  return result;
}

std::map<EdgeKey, Point> resolve_label_positions(
    const std::vector<std::pair<EdgeLayout, Edge>>& labeled_edges,
    const std::vector<EdgeLayout>* obstacle_edges, const std::set<std::string>* diamond_node_ids,
    const std::vector<Box>* node_bboxes) {
  std::vector<LabelEntry> entries;
  entries.reserve(labeled_edges.size());
  for (const auto& [layout, edge] : labeled_edges) {
    // An edge with no label is placed as an empty label.
    entries.push_back({layout, edge.label.value_or("")});
  }
  auto centres = place_labels(entries, obstacle_edges, diamond_node_ids, node_bboxes);
  // Later in sorted order wins: replay the order the placement sorted by.
  std::map<EdgeKey, Point> result;
  std::vector<std::pair<Point, std::size_t>> sorted;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& points = entries[i].edge.points;
    bool back_edge = points.size() >= 2 && points.back().y < points.front().y;
    sorted.emplace_back(start_position(entries[i], back_edge, diamond_node_ids), i);
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.first.y != b.first.y) return a.first.y < b.first.y;
    return a.first.x < b.first.x;
  });
  // Where a (source, target) pair occurs twice, the entry later in sorted order overwrites the
  // earlier one.
  for (const auto& [start, i] : sorted) {
    result[{entries[i].edge.source, entries[i].edge.target}] = centres[i];
  }
  return result;
}

std::set<EdgeKey> find_bidirectional_pairs(const std::vector<EdgeLayout>& edges) {
  std::set<EdgeKey> keys;
  for (const auto& edge : edges) keys.insert({edge.source, edge.target});
  std::set<EdgeKey> result;
  for (const auto& key : keys) {
    // Both directions of a pair are returned. A self-edge matches itself, so it is included too.
    if (keys.count({key.second, key.first}) != 0) result.insert(key);
  }
  return result;
}

std::vector<Point> offset_edge_points(const std::vector<Point>& points, double offset) {
  if (points.size() < 2) return points;
  double dx = points.back().x - points.front().x;
  double dy = points.back().y - points.front().y;
  double length = std::hypot(dx, dy);
  // A route that ends where it starts, such as a self-loop, has no chord and is returned
  // unshifted.
  if (length < kTiny) return points;
  // The normal of the start-to-end chord. For example, start (0,0), end (0,10) and offset 4 shift
  // every point by (4,0); the reverse route shifts by (-4,0).
  double nx = dy / length * offset;
  double ny = -dx / length * offset;
  std::vector<Point> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({p.x + nx, p.y + ny});
  return out;
}

std::vector<EdgeLayout> apply_bidi_offsets(const std::vector<EdgeLayout>& edges) {
  auto pairs = find_bidirectional_pairs(edges);
  // With no two-way pairs, the input is returned as a copy.
  if (pairs.empty()) return edges;
  std::vector<EdgeLayout> out;
  out.reserve(edges.size());
  for (const auto& edge : edges) {
    if (pairs.count({edge.source, edge.target}) != 0) {
      out.push_back({offset_edge_points(edge.points, kBidiOffset), edge.source, edge.target});
    } else {
      out.push_back(edge);
    }
  }
  return out;
}

// Gives the axis-aligned boxes covered by the markers the edge shows, measured on the uncut route.
// The end marker's box comes before the start marker's.
std::vector<Box> marker_boxes(const EdgeLayout& edge_layout, const Edge* ir_edge) {
  constexpr double kMarkerSize = 8.0;
  Edge fallback{.source = edge_layout.source, .target = edge_layout.target};
  const Edge& edge = ir_edge != nullptr ? *ir_edge : fallback;
  const auto& points = edge_layout.points;
  std::vector<Box> out;
  if (points.size() < 2) return out;
  // A marker covers the last 8 of its line and 4 to either side of it.
  auto at_end = [&](const Point& end, const Point& before) {
    double dx = end.x - before.x;
    double dy = end.y - before.y;
    double length = std::hypot(dx, dy);
    // When the end leg has no length, an 8 by 8 box centred on the end is used.
    if (length < kTiny) {
      out.push_back({end.x - kMarkerSize / 2, end.y - kMarkerSize / 2, kMarkerSize, kMarkerSize});
      return;
    }
    double ux = dx / length, uy = dy / length;
    // For example, end (100,50) with the point before it at (0,50) gives a box from 92 to 100 in x
    // and 46 to 54 in y.
    double nx = -uy * kMarkerSize / 2, ny = ux * kMarkerSize / 2;
    Point back{end.x - ux * kMarkerSize, end.y - uy * kMarkerSize};
    double min_x = std::min(end.x, back.x) - std::abs(nx), max_x = std::max(end.x, back.x) + std::abs(nx);
    double min_y = std::min(end.y, back.y) - std::abs(ny), max_y = std::max(end.y, back.y) + std::abs(ny);
    out.push_back({min_x, min_y, max_x - min_x, max_y - min_y});
  };
  if (marker_end_url(edge)) at_end(points.back(), points[points.size() - 2]);
  if (marker_start_url(edge)) at_end(points.front(), points[1]);
  return out;
}

}  // namespace skedra
