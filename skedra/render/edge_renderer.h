#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "skedra/ir/edge.h"
#include "skedra/layout/layout_types.h"
#include "skedra/render/svg_element.h"

namespace skedra {

inline constexpr const char* kDefaultEdgeStroke = "#333333";
inline constexpr const char* kDefaultEdgeLabelBg = "rgba(232,232,232,0.8)";

using EdgeKey = std::pair<std::string, std::string>;

struct Box {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool operator==(const Box&) const = default;
};

// Appends the four shared end markers (arrow, circle-end, cross-end,
// arrow-reverse) to a `defs` element.
void make_edge_defs(SvgElement& parent, const std::string& edge_stroke = kDefaultEdgeStroke);

// How path data writes its numbers: exactly (the shortest text that reads
// back as the same value), or as the tree writer's trim pass leaves them,
// for a drawing written trimmed; writing them trimmed at once spares the
// writer reading every number of a large drawing back.
enum class PathNumbers { exact, trimmed };

// Path data through the points: straight segments, or a Catmull-Rom curve
// through every point when smoothing three or more.
std::string points_to_path_d(const std::vector<Point>& points, bool smooth = true,
                             PathNumbers numbers = PathNumbers::exact);

// The line render_edge draws for the edge, as straight pieces: shortened
// for its end markers, curves followed in short steps. What lies beside a
// drawn curve is judged by these points, not by the points the curve is
// laid through (a smoothed route swings wide of them at its bends, and a
// loop's points are its curve's control points). With `finest_step`, a
// long piece is followed in steps of about that length (a few hundred at
// most), so that a check of what the curve passes sees where a curve laid
// over a long way swings out between its steps.
std::vector<Point> drawn_edge_points(const EdgeLayout& edge_layout, const Edge* ir_edge, bool smooth = true,
                                     double finest_step = 0.0);

// Appends one `g.edge` with the edge's path and, unless skipped, its label.
// Without a model edge the edge is drawn as a plain arrow.
void render_edge(SvgElement& parent, const EdgeLayout& edge_layout, const Edge* ir_edge,
                 bool smooth = true, const std::string& edge_label_bg = kDefaultEdgeLabelBg,
                 std::optional<Point> label_pos = std::nullopt, bool skip_label = false,
                 PathNumbers numbers = PathNumbers::exact);

// Appends one `g.edge-label` holding the label's box and text; nothing for an
// edge without a label.
void render_edge_label_only(SvgElement& parent, const EdgeLayout& edge_layout,
                            const Edge* ir_edge,
                            const std::string& edge_label_bg = kDefaultEdgeLabelBg,
                            std::optional<Point> label_pos = std::nullopt);

// Same, for a label text given directly (one of several labels an edge carries).
void render_label_group(SvgElement& parent, const EdgeLayout& edge_layout,
                        const std::string& label, const std::string& edge_label_bg,
                        std::optional<Point> label_pos);

// One label to place: the edge it sits on and its text.
struct LabelEntry {
  EdgeLayout edge;
  std::string label;
};

// Label centres, one per entry in entry order: started on the polyline and
// pushed off upward edges, node boxes (for back edges) and each other.
std::vector<Point> place_labels(const std::vector<LabelEntry>& entries,
                                const std::vector<EdgeLayout>* obstacle_edges,
                                const std::set<std::string>* diamond_node_ids,
                                const std::vector<Box>* node_bboxes);

// The same keyed by (source, target); where two labels share a key, the one
// later in placement order wins.
std::map<EdgeKey, Point> resolve_label_positions(
    const std::vector<std::pair<EdgeLayout, Edge>>& labeled_edges,
    const std::vector<EdgeLayout>* obstacle_edges = nullptr,
    const std::set<std::string>* diamond_node_ids = nullptr,
    const std::vector<Box>* node_bboxes = nullptr);

// Keys (source, target) whose reverse also occurs; a self-loop is its own reverse.
std::set<EdgeKey> find_bidirectional_pairs(const std::vector<EdgeLayout>& edges);

// Every point moved by offset along the normal (dy, -dx) of first-to-last.
std::vector<Point> offset_edge_points(const std::vector<Point>& points, double offset);

// Edges that run both ways between two nodes moved 4 px to their right side.
std::vector<EdgeLayout> apply_bidi_offsets(const std::vector<EdgeLayout>& edges);

// Whether drawn_edge_points gives the same points for the edges `a` and `b`
// (nullptr: a plain arrow) on one route: their ends are cut back alike.
bool drawn_alike(const Edge* a, const Edge* b);

// Building blocks, offered for the writers and for tests.
Box label_bbox(const std::string& label, Point centre);
Point edge_midpoint(const std::vector<Point>& points);
Point point_along_polyline(const std::vector<Point>& points, double fraction);

// Where the route passes the fraction `at` of its length (as
// point_along_polyline gives it) and its unit direction there, (0, 1) for a
// route without length: one walk for both.
struct RouteSpot {
  Point point;
  Point direction;
};
RouteSpot spot_along(const std::vector<Point>& points, double at);
// The same along legs measured before (`lengths` and their sum `total`, as
// leg_lengths gives them), for many spots of one route.
RouteSpot spot_along(const std::vector<Point>& points, const std::vector<double>& lengths, double total, double at);

// Each leg's length along the points, into `lengths` (emptied first), and
// their sum.
double leg_lengths(const std::vector<Point>& points, std::vector<double>& lengths);
inline bool rects_overlap(const Box& a, const Box& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
// Whether the segment from a to b passes through the box (edges included).
bool segment_meets_box(Point a, Point b, const Box& box);
Box grown(const Box& box, double by);
Box box_around(Point centre, double width, double height);
Box edge_path_bbox(const std::vector<Point>& points);
// The box that holds the line render_edge draws through the edge's points:
// a smoothed curve may swing past the points it passes through.
Box drawn_edge_bbox(const EdgeLayout& edge_layout, bool smooth = true);

// The boxes of the end markers render_edge draws on this edge (arrowheads,
// circles, crosses), each covering the marker's 8 x 8 at its line end.
std::vector<Box> marker_boxes(const EdgeLayout& edge_layout, const Edge* ir_edge);

}  // namespace skedra
