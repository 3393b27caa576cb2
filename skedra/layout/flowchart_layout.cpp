#include "skedra/layout/flowchart_layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "pytext/utf8.h"
#include "skedra/layout/box_layout.h"
#include "skedra/layout/edge_routing.h"
#include "skedra/layout/layout_diagram.h"
#include "skedra/layout/spatial_index.h"
#include "skedra/layout/subgraph_layout.h"
#include "skedra/measure/text_measurer.h"

namespace skedra {

namespace {

// Loops of one node take its four corners in turn.
constexpr std::size_t kCorners = 4;
// A corner counts the lines passing this near its loop (room for its label).
constexpr double kLoopRoom = 12.0;
// A loop's label stands among the nodes this near its loop.
constexpr double kLoopNeighbourhood = 40.0;
// A loop keeps this far from the nodes it does not belong to.
constexpr double kLoopClearance = 2.0;
constexpr double kTiny = 1e-9;
// The engine's gaps between layers and between neighbours in a layer.
constexpr double kRankGap = 40.0;
constexpr double kNodeGap = 30.0;
// Along a line between two layers, what a label by it leaves free: its
// start (a few pixels) and its end with the arrowhead (8 and a few more).
constexpr double kLineEndsRoom = 16.0;
// A label beside a drop keeps this far from the line's end: the arrowhead
// and a few pixels either side of it.
constexpr double kArrowRoom = 8.0 + 6.0 + 3.0;
// So many labels of repeated edges stand one after another along a line
// between two layers at most (left to right, where labels stand along a
// line by their widths, fewer).
constexpr std::size_t kMostLabelsOneAboveAnother = 3;
constexpr std::size_t kMostLabelsSideBySide = 2;
// An edge label's box, as the writer draws it: 7 px a character and 16 a
// line, with 4 on every side.
constexpr double kLabelCharWidth = 7.0;
constexpr double kLabelLineHeight = 16.0;
constexpr double kLabelPadding = 8.0;
// A subgraph's title as the writer draws it: its text in these rows below
// the frame's top, from this far inside the frame's sides, and this far
// from lines.
constexpr std::pair<double, double> kTitleRows{6.0, 21.0};
constexpr double kTitleInset = 8.0;
constexpr double kTitleClearance = 3.0;
// A line kept off a frame's title turns over the frame's top at most this
// far above it (half the room there where less), to come down this far
// beside the frame or square through the title's row. With less room than
// kLeastPassRoom above the frame no line turns there.
constexpr double kPassAbove = 8.0;
constexpr double kPassBeside = 6.0;
constexpr double kLeastPassRoom = 4.0;
// The frames are looked at again while a line turned for one may cross
// another's title, this often at most.
constexpr int kTitleRounds = 2;
// So many lines are tried at most for one title in a round: where more
// cross its row, turning a few would not give it room (a frame under a wide
// fan), and trying them all would cost the square of their number.
constexpr std::size_t kMostTurnsTried = 6;
// A line turns for so many titles at most: one passing over a row of
// frames turns at each, and its points would grow with the row.
constexpr std::size_t kMostTurnsOfALine = 4;
// The titles are looked at while the pieces of lines looked at for them
// stay under this many per piece of line drawn.
constexpr std::size_t kLookedAtPerPiece = 8;
// A piece this narrow across a title's row runs square through it.
constexpr double kSquare = 1.0;
// Curves are followed in this many straight steps between two points,
// where they stray further than kOnThePiece from the straight piece.
constexpr std::size_t kCurveSteps = 4;
constexpr double kOnThePiece = 0.5;

struct Rect {
  double left, top, right, bottom;
};

Rect rect_of(const NodeLayout& box, double grow = 0.0) {
  return {box.x - grow, box.y - grow, box.x + box.width + grow, box.y + box.height + grow};
}

Rect around(const std::vector<Point>& points, double grow) {
  Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const auto& p : points) {
    r = {std::min(r.left, p.x), std::min(r.top, p.y), std::max(r.right, p.x), std::max(r.bottom, p.y)};
  }
  return {r.left - grow, r.top - grow, r.right + grow, r.bottom + grow};
}

bool overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Whether the segment from a to b meets the rectangle (Liang-Barsky).
bool meets(Point a, Point b, const Rect& r) {
  double t0 = 0.0, t1 = 1.0, dx = b.x - a.x, dy = b.y - a.y;
  for (auto [p, q] : {std::pair{-dx, a.x - r.left}, {dx, r.right - a.x}, {-dy, a.y - r.top}, {dy, r.bottom - a.y}}) {
    if (std::abs(p) < kTiny) {
      if (q < 0.0) return false;
      continue;
    }
    double t = q / p;
    if (p < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

// What lies near a corner (pieces of lines, nodes), found by the cells of
// a grid, so that asking about one corner looks only at what is near it
// however large the diagram.
class Nearby {
 public:
  Nearby(std::vector<std::pair<Point, Point>> pieces, std::vector<std::pair<std::string, Rect>> boxes)
      : pieces_(std::move(pieces)),
        boxes_(std::move(boxes)),
        piece_index_(cell_for_pieces(pieces_)),
        box_index_(cell_for_boxes(boxes_)) {
    for (const auto& [a, b] : pieces_) piece_index_.add_piece(a, b);
    for (const auto& [id, r] : boxes_) box_index_.add_box(r.left, r.top, r.right, r.bottom);
  }

  // How many pieces meet the rectangle.
  std::size_t pieces_meeting(const Rect& r) const {
    std::size_t count = 0;
    piece_index_.near(r.left, r.top, r.right, r.bottom, [&](std::size_t k) {
      count += meets(pieces_[k].first, pieces_[k].second, r) ? 1 : 0;
    });
    return count;
  }

  // Whether the segment from a to b meets a box that `skip` does not
  // pass over.
  template <typename Skip>
  bool boxes_met(Point a, Point b, Skip skip) const {
    bool met = false;
    box_index_.near(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                    [&](std::size_t k) {
                      if (!met && !skip(boxes_[k].first) && meets(a, b, boxes_[k].second)) met = true;
                    });
    return met;
  }

  // How many boxes other than `own`'s overlap the rectangle.
  std::size_t other_boxes_meeting(const Rect& r, const std::string& own) const {
    std::size_t count = 0;
    box_index_.near(r.left, r.top, r.right, r.bottom, [&](std::size_t k) {
      if (boxes_[k].first != own && overlap(r, boxes_[k].second)) ++count;
    });
    return count;
  }

 private:
  static double cell_for_pieces(const std::vector<std::pair<Point, Point>>& pieces) {
    double total = 0.0;
    for (const auto& [a, b] : pieces) total += std::hypot(b.x - a.x, b.y - a.y);
    return SpatialIndex::suggested_cell(total, pieces.size());
  }
  static double cell_for_boxes(const std::vector<std::pair<std::string, Rect>>& boxes) {
    double total = 0.0;
    for (const auto& [id, r] : boxes) total += std::max(r.right - r.left, r.bottom - r.top);
    return SpatialIndex::suggested_cell(total, boxes.size());
  }

  std::vector<std::pair<Point, Point>> pieces_;
  std::vector<std::pair<std::string, Rect>> boxes_;
  SpatialIndex piece_index_;
  SpatialIndex box_index_;
};

// Whether two edges, drawn differently, join the same two nodes the same
// way.
bool has_repeated_edges(const Diagram& diagram) {
  std::map<std::pair<std::string, std::string>, const Edge*> first;
  for (const auto& edge : diagram.edges) {
    if (edge.source == edge.target) continue;
    auto [found, fresh] = first.try_emplace({edge.source, edge.target}, &edge);
    if (fresh) continue;
    const Edge& other = *found->second;
    if (other.label != edge.label || other.edge_type != edge.edge_type || other.source_arrow != edge.source_arrow ||
        other.target_arrow != edge.target_arrow) {
      return true;
    }
  }
  return false;
}

// The curve the writer draws through a line's points (Catmull-Rom, from
// each point to the next), in kCurveSteps straight steps a piece: calls
// visit(piece, from, to) for each step, the piece numbered by its first
// point.
template <typename Visit>
void for_each_drawn_step(const std::vector<Point>& p, Visit visit) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const Point& p0 = i == 0 ? p[0] : p[i - 1];
    const Point& p1 = p[i];
    const Point& p2 = p[i + 1];
    const Point& p3 = i + 2 < p.size() ? p[i + 2] : p[i + 1];
    const Point c1{p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6};
    const Point c2{p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6};
    // A curve whose control points lie on the piece is the piece: the
    // piece alone is visited (a line of two points, a run of three in line).
    const double length = std::hypot(p2.x - p1.x, p2.y - p1.y);
    auto off_the_piece = [&](const Point& c) {
      return length < kTiny ? std::hypot(c.x - p1.x, c.y - p1.y)
                            : std::abs((p2.x - p1.x) * (c.y - p1.y) - (p2.y - p1.y) * (c.x - p1.x)) / length;
    };
    if (off_the_piece(c1) < kOnThePiece && off_the_piece(c2) < kOnThePiece) {
      visit(i, p1, p2);
      continue;
    }
    Point from = p1;
    for (std::size_t step = 1; step <= kCurveSteps; ++step) {
      const double t = static_cast<double>(step) / static_cast<double>(kCurveSteps);
      const double u = 1.0 - t;
      const Point to{u * u * u * p1.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p2.x,
                     u * u * u * p1.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p2.y};
      visit(i, from, to);
      from = to;
    }
    // A line the writer draws straight runs on the piece itself.
    visit(i, p1, p2);
  }
}

// Where a frame's title may stand: the rows its text takes, across the
// frame, and the room it asks for there (the text's width and a clearance
// either side).
struct FrameTitle {
  const SubgraphLayout* frame = nullptr;
  Rect row;
  double width = 0.0;
};

std::vector<FrameTitle> frame_titles(const LayoutResult& layout, const Diagram& diagram) {
  std::vector<FrameTitle> out;
  std::vector<const Subgraph*> pending;
  for (const auto& subgraph : diagram.subgraphs) pending.push_back(&subgraph);
  while (!pending.empty()) {
    const Subgraph* subgraph = pending.back();
    pending.pop_back();
    for (const auto& inner : subgraph->subgraphs) pending.push_back(&inner);
    const SubgraphLayout* frame = layout.subgraphs->find(subgraph->id);
    if (frame == nullptr) continue;
    const std::string& text = subgraph->title && !subgraph->title->empty() ? *subgraph->title : subgraph->id;
    FrameTitle title{frame,
                     {frame->x + kTitleInset, frame->y + kTitleRows.first, frame->x + frame->width - kTitleInset,
                      frame->y + kTitleRows.second},
                     line_width(text, kSubgraphTitleFontSize) + 2 * kTitleClearance};
    out.push_back(title);
  }
  // Top to bottom, so that the result does not depend on the walk.
  std::sort(out.begin(), out.end(), [](const FrameTitle& a, const FrameTitle& b) {
    return std::tie(a.row.top, a.row.left, a.frame->id) < std::tie(b.row.top, b.row.left, b.frame->id);
  });
  return out;
}

// Across the title's row, the stretch the piece from a to b takes.
std::pair<double, double> stretch_across(Point a, Point b, const Rect& row) {
  if (std::abs(b.y - a.y) < kTiny) return {std::min(a.x, b.x), std::max(a.x, b.x)};
  auto at = [&](double y) {
    double t = std::clamp((y - a.y) / (b.y - a.y), 0.0, 1.0);
    return a.x + (b.x - a.x) * t;
  };
  const double top = at(row.top);
  const double bottom = at(row.bottom);
  return {std::min(top, bottom), std::max(top, bottom)};
}

// Whether a stretch of the row as wide as the title is left free.
bool title_fits(std::vector<std::pair<double, double>> taken, const FrameTitle& title) {
  std::sort(taken.begin(), taken.end());
  double x = title.row.left;
  for (const auto& [from, to] : taken) {
    if (from >= x + title.width) break;
    x = std::max(x, to);
  }
  return x + title.width <= title.row.right;
}

// The point that takes the piece from a to b off the frame's title: over
// the frame's top and down beside it, or down square through the title's
// row where the piece ends inside the frame; none where the piece does not
// come from above the frame with room to turn there.
std::optional<Point> pass_over(Point a, Point b, const FrameTitle& title) {
  const SubgraphLayout& frame = *title.frame;
  const Point& upper = a.y <= b.y ? a : b;
  const Point& lower = a.y <= b.y ? b : a;
  const double room = frame.y - upper.y;
  if (room < kLeastPassRoom || lower.y < title.row.bottom) return std::nullopt;
  const double level = frame.y - std::min(kPassAbove, room / 2);
  if (lower.x <= frame.x) return Point{frame.x - kPassBeside, level};
  if (lower.x >= frame.x + frame.width) return Point{frame.x + frame.width + kPassBeside, level};
  return Point{lower.x, level};
}

// Keeps the lines of a top-down (or bottom-to-top) chart off the titles of
// frames: a frame's title stands across the gap before its first layer,
// where lines from the layer before run past the frame to its neighbours,
// and where the frame is narrow, lines slanting through that gap leave its
// title no free stretch. Where they do, such lines turn over the frame's
// top instead and come down beside it, and a line into the frame comes
// down square, taking as little of the row as a line can; a turn that
// would meet a node is not made. Frames whose titles find room keep their
// lines as they are.
void keep_lines_off_frame_titles(LayoutResult& layout, const Diagram& diagram) {
  if (!layout.subgraphs || layout.subgraphs->empty()) return;
  if (diagram.direction == Direction::LR || diagram.direction == Direction::RL) return;
  std::vector<FrameTitle> titles = frame_titles(layout, diagram);
  if (titles.empty()) return;
  // Every line as drawn, filed in short pieces with the line, the line's
  // version and the piece between two of its points they belong to: a line
  // that turns files its pieces again, and the old ones stay behind with an
  // older version.
  struct Piece {
    std::size_t edge;
    std::size_t version;
    std::size_t between;  // the line's points `between` and `between + 1`
    Point a, b;
  };
  std::vector<Piece> pieces;
  std::vector<std::size_t> versions(layout.edges.size(), 0);
  double total = 0.0;
  std::size_t count = 0;
  for (const auto& edge : layout.edges) {
    for (std::size_t i = 1; i < edge.points.size(); ++i) {
      total += std::hypot(edge.points[i].x - edge.points[i - 1].x, edge.points[i].y - edge.points[i - 1].y);
      count += kCurveSteps;
    }
  }
  // Cells about a frame wide: cells thousands of pixels wide (lines
  // running flat over a row of frames) made every title's row read every
  // piece of its cell, which spent the budget below before the later
  // frames were looked at.
  SpatialIndex index(SpatialIndex::cell_for_rows(total, count, kTitleRowCell, kTitleRowCellsPerPiece));
  auto file = [&](std::size_t e) {
    const EdgeLayout& edge = layout.edges[e];
    if (edge.source == edge.target) return;
    for_each_drawn_step(edge.points, [&](std::size_t between, Point a, Point b) {
      pieces.push_back({e, versions[e], between, a, b});
      index.add_piece(a, b);
    });
  };
  for (std::size_t e = 0; e < layout.edges.size(); ++e) file(e);

  std::unordered_set<std::string> frames;
  for (auto& id : collect_all_subgraph_ids(diagram.subgraphs)) frames.insert(std::move(id));
  std::vector<std::pair<std::string, Rect>> boxes;
  for (const auto& [id, box] : layout.nodes) {
    if (frames.count(id) == 0) boxes.push_back({id, rect_of(box, -0.5)});
  }
  Nearby nodes({}, std::move(boxes));

  // Lines ending at a frame (a subgraph's box that lines name) pass its
  // title as they like; few lines do, so the names are compared for those.
  std::vector<bool> ends_at_frame(layout.edges.size(), false);
  for (std::size_t e = 0; e < layout.edges.size(); ++e) {
    ends_at_frame[e] = frames.count(layout.edges[e].source) != 0 || frames.count(layout.edges[e].target) != 0;
  }
  std::vector<std::size_t> crossing;
  std::vector<std::pair<double, double>> taken;
  // Frames under a wide fan of lines have rows that every line of the fan
  // crosses; past this many pieces looked at per piece drawn the titles
  // left are placed by the writer as they stand, so that the cost stays
  // that of the drawing.
  std::size_t looked_at = 0;
  const std::size_t most_looked_at = kLookedAtPerPiece * pieces.size();
  for (int round = 0; round < kTitleRounds; ++round) {
    bool turned = false;
    for (const auto& title : titles) {
      if (looked_at > most_looked_at) break;
      const Rect& row = title.row;
      // The pieces of other lines across the row: found once, then kept up
      // to date as lines turn.
      auto consider = [&](std::size_t k) {
        ++looked_at;
        const Piece& piece = pieces[k];
        const EdgeLayout& edge = layout.edges[piece.edge];
        if (piece.version != versions[piece.edge] || !meets(piece.a, piece.b, row)) return;
        if (ends_at_frame[piece.edge] && (edge.source == title.frame->id || edge.target == title.frame->id)) return;
        crossing.push_back(k);
      };
      crossing.clear();
      index.near(row.left, row.top, row.right, row.bottom, consider);
      // Whether the title finds room beside the stretches they take.
      auto fits = [&] {
        taken.clear();
        for (std::size_t k : crossing) {
          if (pieces[k].version != versions[pieces[k].edge]) continue;
          auto [from, to] = stretch_across(pieces[k].a, pieces[k].b, row);
          taken.push_back({from - kTitleClearance, to + kTitleClearance});
        }
        return title_fits(taken, title);
      };
      // Whether it would find room were every line that can turn turned,
      // as far as the turns alone tell (not yet whether they meet a node):
      // where not, no line turns for it.
      auto could_fit = [&] {
        taken.clear();
        for (std::size_t k : crossing) {
          const Piece& piece = pieces[k];
          if (piece.version != versions[piece.edge]) continue;
          const EdgeLayout& edge = layout.edges[piece.edge];
          const Point a = edge.points[piece.between];
          const Point b = edge.points[piece.between + 1];
          auto [from, to] = stretch_across(piece.a, piece.b, row);
          if (auto [square_from, square_to] = stretch_across(a, b, row); square_to - square_from > kSquare) {
            if (std::optional<Point> turn = pass_over(a, b, title)) {
              if (turn->x <= title.frame->x || turn->x >= title.frame->x + title.frame->width) continue;
              from = to = turn->x;
            }
          }
          taken.push_back({from - kTitleClearance, to + kTitleClearance});
        }
        return title_fits(taken, title);
      };
      if (fits() || !could_fit()) continue;
      // The line between two points that slants most through the row
      // turns, then the next, until the title finds room; one that runs
      // square through it is as narrow as it gets.
      std::set<std::tuple<std::size_t, std::size_t, std::size_t>> tried;
      while (tried.size() < kMostTurnsTried && !fits()) {
        std::optional<std::size_t> widest;
        double most = -1.0;
        for (std::size_t k : crossing) {
          const Piece& piece = pieces[k];
          if (piece.version != versions[piece.edge]) continue;
          auto [from, to] = stretch_across(piece.a, piece.b, row);
          if (to - from > most && tried.count({piece.edge, piece.version, piece.between}) == 0) {
            most = to - from;
            widest = k;
          }
        }
        if (!widest) break;
        const Piece piece = pieces[*widest];
        tried.insert({piece.edge, piece.version, piece.between});
        EdgeLayout& edge = layout.edges[piece.edge];
        const Point a = edge.points[piece.between];
        const Point b = edge.points[piece.between + 1];
        auto [from, to] = stretch_across(a, b, row);
        std::optional<Point> turn = pass_over(a, b, title);
        auto own = [&](const std::string& id) { return id == edge.source || id == edge.target; };
        if (to - from <= kSquare || versions[piece.edge] >= kMostTurnsOfALine || !turn ||
            nodes.boxes_met(a, *turn, own) || nodes.boxes_met(*turn, b, own)) {
          continue;
        }
        edge.points.insert(edge.points.begin() + static_cast<std::ptrdiff_t>(piece.between + 1), *turn);
        ++versions[piece.edge];
        const std::size_t first_new = pieces.size();
        file(piece.edge);
        for (std::size_t k = first_new; k < pieces.size(); ++k) consider(k);
        turned = true;
      }
    }
    if (!turned) break;
  }
}

}  // namespace

LayoutResult layout_flowchart(const Diagram& diagram, const MeasureFn& measure_fn, double wider) {
  // Along the flow a label stands as tall as its lines (as wide as its
  // longest line where layers stand side by side), and the labels of the
  // lines through one gap need a row more to stand apart by their lines.
  // Repeated edges between two nodes are drawn as lines of their own bowed
  // apart, which the lines beside them cross more often: the gap holds a
  // few of their labels one after another, room to stand clear of those.
  bool across = diagram.direction == Direction::LR || diagram.direction == Direction::RL;
  std::size_t most = across ? kMostLabelsSideBySide : kMostLabelsOneAboveAnother;
  double tallest = 0.0;
  double widest_label = 0.0;
  double longest = 0.0;
  std::map<std::pair<std::string, std::string>, std::map<std::string, double>> labels_of_pair;
  for (const auto& edge : diagram.edges) {
    if (!edge.label || edge.label->empty()) continue;
    auto lines = split_label_lines(*edge.label);
    std::size_t widest = 0;
    for (const auto& line : lines) widest = std::max(widest, pytext::utf8_decode(line).size());
    double width = kLabelCharWidth * static_cast<double>(widest) + kLabelPadding;
    double height = kLabelLineHeight * static_cast<double>(lines.size()) + kLabelPadding;
    tallest = std::max(tallest, height);
    widest_label = std::max(widest_label, width);
    longest = std::max(longest, across ? width : height);
    if (edge.source != edge.target) labels_of_pair[{edge.source, edge.target}][*edge.label] = across ? width : height;
  }
  for (const auto& [pair, labels] : labels_of_pair) {
    std::vector<double> extents;
    for (const auto& [text, extent] : labels) extents.push_back(extent);
    std::sort(extents.rbegin(), extents.rend());
    double along = 0.0;
    for (std::size_t k = 0; k < extents.size() && k < most; ++k) along += extents[k];
    longest = std::max(longest, along);
  }
  double gap = tallest > 0.0 ? std::max(kRankGap, longest + tallest + kLineEndsRoom) * wider : kRankGap;
  LayoutConfig config{gap, kNodeGap, diagram.direction};
  // A line passing a layer keeps room there for the repeated edges bowed
  // apart beside it; without repeats the layout stays as it was.
  if (has_repeated_edges(diagram)) config.pair_line_room = kPairLineRoom;
  // A subgraph whose members stand in layers apart spans the layers
  // between: their nodes, and its members' neighbours in their layers, stand
  // outside its frame, not in it as if they were its own.
  config.nest_subgraphs = true;
  config.open_frame_bands = false;
  config.nest_across_only = true;
  config.frame_columns = true;
  LayoutResult layout = layout_diagram(diagram, measure_fn, config);
  keep_flowchart_routes_clear(layout, diagram);
  // A wide fan of labelled lines runs so flat that a label by one line is
  // nearer the next: its lines end in drops square onto their nodes, with
  // room for a label beside each.
  if (tallest > 0.0) {
    drop_fan_ends(layout, diagram.direction, {{widest_label, tallest}, kArrowRoom, 2});
    bool dropped = std::any_of(layout.edges.begin(), layout.edges.end(),
                               [](const EdgeLayout& edge) { return !edge.dropped_onto.empty(); });
    if (dropped) fit_layout_to_origin(layout);
  }
  keep_lines_off_frame_titles(layout, diagram);
  return layout;
}

void keep_flowchart_routes_clear(LayoutResult& layout, const Diagram& diagram) {
  std::unordered_set<std::string> frames;
  for (auto& id : collect_all_subgraph_ids(diagram.subgraphs)) frames.insert(std::move(id));
  // The nodes drawn: the boxes standing for subgraphs that lines name are not.
  OrderedMap<std::string, NodeLayout> drawn;
  for (const auto& [id, box] : layout.nodes) {
    if (frames.count(id) == 0) drawn.set(id, box);
  }
  keep_routes_clear(layout.edges, drawn, diagram.direction);

  std::optional<Nearby> nearby;
  std::map<std::string, std::vector<std::size_t>> corners_of;
  std::map<std::string, std::size_t> loops_so_far;
  bool looped = false;
  for (auto& edge : layout.edges) {
    if (edge.source != edge.target) continue;
    // A subgraph's loop goes round a corner of its frame.
    NodeLayout frame;
    const NodeLayout* box = drawn.find(edge.source);
    if (box == nullptr && layout.subgraphs) {
      if (const SubgraphLayout* found = layout.subgraphs->find(edge.source)) {
        frame = {found->x, found->y, found->width, found->height};
        box = &frame;
      }
    }
    if (box == nullptr) continue;
    std::vector<Point> loop = corner_loop(*box, diagram.direction);
    auto& corners = corners_of[edge.source];
    if (corners.empty()) {
      // Corners clear of other nodes first, then those fewest lines pass,
      // then those facing fewest neighbours, whose lines and labels the
      // loop's label would meet (in corner order where they tie).
      std::vector<std::tuple<bool, std::size_t, std::size_t, std::size_t>> ranked;
      for (std::size_t corner = 0; corner < kCorners; ++corner) {
        std::vector<Point> turned = cornered_loop(loop, *box, corner);
        Rect reach = around(turned, kLoopClearance);
        if (!nearby) {
          std::vector<std::pair<Point, Point>> pieces;
          for (const auto& other : layout.edges) {
            if (other.source == other.target) continue;
            for (std::size_t i = 1; i < other.points.size(); ++i) pieces.push_back({other.points[i - 1], other.points[i]});
          }
          std::vector<std::pair<std::string, Rect>> boxes;
          for (const auto& [id, node] : drawn) boxes.push_back({id, rect_of(node)});
          nearby.emplace(std::move(pieces), std::move(boxes));
        }
        ranked.push_back({nearby->other_boxes_meeting(reach, edge.source) != 0,
                          nearby->pieces_meeting(around(turned, kLoopRoom)),
                          nearby->other_boxes_meeting(around(turned, kLoopNeighbourhood), edge.source), corner});
      }
      std::sort(ranked.begin(), ranked.end());
      for (const auto& entry : ranked) corners.push_back(std::get<3>(entry));
    }
    std::size_t k = loops_so_far[edge.source]++;
    edge.points = cornered_loop(loop, *box, corners[k % kCorners]);
    looped = true;
  }
  // The engine's extent holds its own loops, which hang far past their
  // nodes; the loops drawn instead may reach above the top.
  if (looped) fit_layout_to_origin(layout);
}

}  // namespace skedra
