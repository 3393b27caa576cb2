#include "skedra/render/relation_routes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "skedra/layout/box_layout.h"
#include "skedra/render/box_index.h"
#include "skedra/render/edge_renderer.h"

namespace skedra {

namespace {

// Lines of a pair stand this far apart across their middles at least, and
// at most so far, however wide their labels.
constexpr double kMinBowSpacing = 16.0;
constexpr double kMaxBowSpacing = 100.0;
// Room on either side of a label set on or beside one line of a pair.
constexpr double kBowClearance = 10.0;
// The spacing grows for lines slanting across the way they bow apart, up
// to this share of it standing square to them.
constexpr double kSquareShare = 0.7;
// Where a pair meets a box, its lines stand this share of their bow apart
// (spreading the ends along the box's side may part them further).
constexpr double kEndShare = 0.15;
// Loops on one box take its four corners in turn.
constexpr std::size_t kLoopCorners = 4;
// A loop's corner counts the lines passing this near it (room for its label).
constexpr double kLoopRoom = 12.0;
// A line through the loop itself counts as this many passing close by.
constexpr std::size_t kThroughTheLoop = 4;
// Ends spread along a side stay this far apart at most (and clear of the
// side's corners by kCornerMargin).
constexpr double kEndSpacing = 16.0;
constexpr double kOnSide = 0.5;
// A bowed line keeps this far from the boxes it does not join (a curve
// drawn through its points swings a little wider); where it would come
// nearer, its bow is halved, down to this much.
constexpr double kBoxClearance = 2.0;
constexpr double kSmallestBow = 3.0;
// A line whose end sits on a box's outline enters the box when it comes
// this far inside it.
constexpr double kInsideOwnBox = 1.0;
// What moving a pair's lines by half their spacing costs, against the
// pixels by which they crowd other lines.
constexpr double kShiftCost = 2.0;
constexpr double kThroughABox = 1000.0;
// A pair whose lines crowd others by more than so many half spacings (one
// line running along another its whole way, or nearly) tries these
// narrower spacings, as shares of its own, and takes the first that
// crowds them by less than a share of its half spacing.
constexpr double kSqueezed = 5.0;
constexpr double kNarrowerBows[] = {0.75, 0.5};
constexpr double kClearOfOthers = 0.5;
// Pairs move off other lines in diagrams of so many relations at most: in
// a larger one (a hub's fan) every line runs beside others, and the labels
// past the search budget stand in a fixed arrangement along unmoved lines.
constexpr std::size_t kShiftingUpTo = 400;
constexpr double kTiny = 1e-9;

// The unit normal (dy, -dx) of the route from its first to its last point:
// the side apply_bidi_offsets moves a route to.
Point route_normal(const std::vector<Point>& points) {
  if (points.size() < 2) return {1.0, 0.0};
  double dx = points.back().x - points.front().x;
  double dy = points.back().y - points.front().y;
  double length = std::hypot(dx, dy);
  if (length < kTiny) return {1.0, 0.0};
  return {dy / length, -dx / length};
}

// Which way the lines of a pair bow apart: across the gap between their
// boxes' rows (or columns), where no box stands, so that boxes one above
// the other bow sideways and boxes side by side bow up and down; across the
// route where the boxes share both or the route runs more along the gap
// than across it. Of the two ways, the one on the route's right-hand side
// (as route_normal).
Point bow_direction(const EdgeLayout& route, const OrderedMap<std::string, NodeLayout>& boxes) {
  Point normal = route_normal(route.points);
  const NodeLayout* a = boxes.find(route.source);
  const NodeLayout* b = boxes.find(route.target);
  if (a == nullptr || b == nullptr) return normal;
  bool rows_apart = a->y + a->height <= b->y || b->y + b->height <= a->y;
  bool columns_apart = a->x + a->width <= b->x || b->x + b->width <= a->x;
  // A route flatter than steep (across a wide fan) would bow along itself:
  // it bows across itself, within the gap.
  bool steep = std::abs(normal.x) >= std::abs(normal.y);
  if (rows_apart && steep) return {normal.x < 0.0 ? -1.0 : 1.0, 0.0};
  if (columns_apart && !steep) return {0.0, normal.y < 0.0 ? -1.0 : 1.0};
  return normal;
}

Point moved(Point p, Point along, double by) { return {p.x + along.x * by, p.y + along.y * by}; }

// Whether the line runs into one of the boxes it joins rather than leaving
// it: a bow as wide as a slanting pair needs can reach back over the box
// its ends sit on, and the pair's lines then cross under it.
bool enters_own_box(const std::vector<Point>& points, const NodeLayout* source, const NodeLayout* target) {
  for (const NodeLayout* box : {source, target}) {
    if (box == nullptr) continue;
    Box inside = grown({box->x, box->y, box->width, box->height}, -kInsideOwnBox);
    if (inside.width <= 0.0 || inside.height <= 0.0) continue;
    for (std::size_t i = 1; i < points.size(); ++i) {
      if (segment_meets_box(points[i - 1], points[i], inside)) return true;
    }
  }
  return false;
}

// The route shifted `offset` across its direction: its inner points by the
// whole offset (a straight route gains a middle point there), its ends by a
// share of it, put back on their boxes' outlines.
std::vector<Point> bowed_route(const EdgeLayout& base, Point normal, double offset, const OutlinePoint& outline) {
  const auto& p = base.points;
  std::vector<Point> out;
  Point start = moved(p.front(), normal, offset * kEndShare);
  Point end = moved(p.back(), normal, offset * kEndShare);
  auto on_outline = [&](const std::string& id, Point shifted, Point fallback) {
    std::optional<Point> found = outline(id, fallback, shifted);
    return found ? *found : fallback;
  };
  out.push_back(on_outline(base.source, start, p.front()));
  if (p.size() == 2) {
    out.push_back(moved({(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2}, normal, offset));
  } else {
    for (std::size_t i = 1; i + 1 < p.size(); ++i) out.push_back(moved(p[i], normal, offset));
  }
  out.push_back(on_outline(base.target, end, p.back()));
  return out;
}

// The pieces of the lines between two boxes, to ask which corners of a
// box they pass: a loop goes round the corners they leave free.
class LinesNearCorners {
 public:
  // The lines of `routes` whose claims join two boxes.
  LinesNearCorners(const std::vector<OwnRoute>& routes, const std::vector<RouteClaim>& claims) {
    std::vector<Box> boxes;
    for (std::size_t r = 0; r < routes.size(); ++r) {
      if (claims[r].route->source == claims[r].route->target) continue;
      const auto& points = routes[r].points;
      for (std::size_t i = 1; i < points.size(); ++i) {
        Point a = points[i - 1];
        Point b = points[i];
        boxes.push_back({std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)});
        pieces_.push_back({a, b});
      }
    }
    index_.emplace(boxes, BoxIndex::suggested_cell(boxes));
  }

  // How the pieces weigh against a loop drawn through `loop` (whose pieces
  // run straight across or down): one for each passing through `near`, one
  // more for each passing through `room` where that is larger (it holds
  // `near`), and `through` for each meeting the loop itself. One look at
  // the index, as a hub's fan has long pieces that pass by every box.
  std::size_t weigh(const std::vector<Point>& loop, const Box& near, const Box& room, std::size_t through) const {
    bool larger = room.width > near.width || room.height > near.height;
    std::size_t weight = 0;
    index_->any_overlap(room, [&](std::size_t k) {
      Point a = pieces_[k].first;
      Point b = pieces_[k].second;
      if (!segment_meets_box(a, b, room)) return false;
      if (larger) weight += 1;
      if (!larger || segment_meets_box(a, b, near)) weight += 1;
      for (std::size_t i = 1; i < loop.size(); ++i) {
        Box piece{std::min(loop[i - 1].x, loop[i].x), std::min(loop[i - 1].y, loop[i].y),
                  std::abs(loop[i].x - loop[i - 1].x), std::abs(loop[i].y - loop[i - 1].y)};
        if (segment_meets_box(a, b, piece)) {
          weight += through;
          break;
        }
      }
      return false;
    });
    return weight;
  }

 private:
  std::vector<std::pair<Point, Point>> pieces_;
  std::optional<BoxIndex> index_;
};

// The direction from the box's centre to the loop's farthest point.
Point outward(const std::vector<Point>& loop, const NodeLayout& box) {
  double cx = box.x + box.width / 2;
  double cy = box.y + box.height / 2;
  Point best{};
  double far = -1.0;
  for (const auto& p : loop) {
    double d = std::hypot(p.x - cx, p.y - cy);
    if (d > far) {
      far = d;
      best = {p.x - cx, p.y - cy};
    }
  }
  return far > kTiny ? Point{best.x / far, best.y / far} : Point{};
}

// How far apart the lines of a pair bow: enough for labels set on their
// lines side by side to keep clear of each other, as the gap between two
// layers may hold one row of labels only.
//
// The lines stand apart by the spacing along `normal`, which need not be
// across the route (boxes side by side bow up and down): across its
// longest leg, where its label goes, they stand only the share of it that
// is square to the leg apart, and a label set there reaches across the leg
// by its extent square to it.
double bow_spacing(const std::vector<std::size_t>& members, const std::vector<RouteClaim>& claims, Point normal,
                   const std::vector<Point>& route) {
  Point along{normal.y, -normal.x};
  double longest = 0.0;
  for (std::size_t i = 1; i < route.size(); ++i) {
    double dx = route[i].x - route[i - 1].x;
    double dy = route[i].y - route[i - 1].y;
    double length = std::hypot(dx, dy);
    if (length > longest) {
      longest = length;
      along = {dx / length, dy / length};
    }
  }
  double square = std::max(kSquareShare, std::abs(normal.x * along.y - normal.y * along.x));
  double across = 0.0;
  for (std::size_t i : members) {
    const TextSize& label = claims[i].label;
    across = std::max(across, std::abs(along.y) * label.width + std::abs(along.x) * label.height);
  }
  return std::clamp((across + 2 * kBowClearance) / square, kMinBowSpacing, kMaxBowSpacing);
}

enum class Side { top, bottom, left, right };

std::optional<Side> side_of(Point p, const NodeLayout& box) {
  bool across = p.x >= box.x - kOnSide && p.x <= box.x + box.width + kOnSide;
  bool along = p.y >= box.y - kOnSide && p.y <= box.y + box.height + kOnSide;
  if (across && std::abs(p.y - box.y) <= kOnSide) return Side::top;
  if (across && std::abs(p.y - box.y - box.height) <= kOnSide) return Side::bottom;
  if (along && std::abs(p.x - box.x) <= kOnSide) return Side::left;
  if (along && std::abs(p.x - box.x - box.width) <= kOnSide) return Side::right;
  return std::nullopt;
}

// The boxes, to ask whether a line passes through one it does not join.
// Boxes are kept by layer (the rows of boxes sharing a middle line, or the
// columns in left-to-right layouts), each sorted along it, so that a line
// looks only at the few boxes of the layers it passes where it passes
// them: the lines of a fan reach across thousands of boxes.
class BoxesInTheWay {
 public:
  explicit BoxesInTheWay(const OrderedMap<std::string, NodeLayout>& boxes) {
    std::set<double> rows, columns;
    for (const auto& [id, box] : boxes) {
      rows.insert(key(box.y + box.height / 2));
      columns.insert(key(box.x + box.width / 2));
    }
    turned_ = columns.size() < rows.size();
    for (const auto& [id, box] : boxes) {
      Box b = turn(grown({box.x, box.y, box.width, box.height}, kBoxClearance));
      Layer& layer = layers_[key(b.y + b.height / 2)];
      layer.top = layer.boxes.empty() ? b.y : std::min(layer.top, b.y);
      layer.bottom = layer.boxes.empty() ? b.y + b.height : std::max(layer.bottom, b.y + b.height);
      layer.widest = std::max(layer.widest, b.width);
      layer.boxes.push_back({b, id});
      deepest_ = std::max(deepest_, b.height);
    }
    for (auto& [k, layer] : layers_) {
      std::sort(layer.boxes.begin(), layer.boxes.end(),
                [](const Entry& a, const Entry& b) { return a.box.x < b.box.x; });
    }
  }

  struct Entry {
    Box box;
    std::string id;
  };
  // The boxes a line already comes within the clearance of, each with how
  // far it reaches into the grown box.
  using Grazed = std::vector<std::pair<const Entry*, double>>;

  // Whether the line comes within the clearance of a box it does not join,
  // farther than `grazed` says it may.
  bool blocks(const std::vector<Point>& points, const std::string& source, const std::string& target,
              const Grazed& grazed = {}) const {
    for (std::size_t i = 1; i < points.size(); ++i) {
      bool blocked = false;
      each_box_met(turn(points[i - 1]), turn(points[i]), source, target, [&](const Entry& box, Point a, Point b) {
        for (const auto& [entry, depth] : grazed) {
          if (entry == &box) return blocked = depth_in(a, b, box.box) > depth + kDeeper;
        }
        return blocked = true;
      });
      if (blocked) return true;
    }
    return false;
  }

  // The boxes the line comes within the clearance of: a layout's route may
  // already pass that close to a box, and a line drawn beside it is blocked
  // only where it reaches farther in than the route.
  Grazed grazed(const std::vector<Point>& points, const std::string& source, const std::string& target) const {
    Grazed out;
    for (std::size_t i = 1; i < points.size(); ++i) {
      each_box_met(turn(points[i - 1]), turn(points[i]), source, target, [&](const Entry& box, Point a, Point b) {
        double depth = depth_in(a, b, box.box);
        auto found = std::find_if(out.begin(), out.end(), [&](const auto& entry) { return entry.first == &box; });
        if (found == out.end()) out.push_back({&box, depth});
        else found->second = std::max(found->second, depth);
        return false;
      });
    }
    return out;
  }

 private:
  static constexpr double kDeeper = 0.01;

  // How far the segment reaches into the box: the largest distance from a
  // point of it in to the nearest side. That distance is the least of four
  // linear functions along the segment, so it is largest at an end or where
  // two of them meet.
  static double depth_in(Point a, Point b, const Box& box) {
    const double at[4] = {a.x - box.x, box.x + box.width - a.x, a.y - box.y, box.y + box.height - a.y};
    const double slope[4] = {b.x - a.x, a.x - b.x, b.y - a.y, a.y - b.y};
    auto depth = [&](double t) {
      double least = INFINITY;
      for (int k = 0; k < 4; ++k) least = std::min(least, at[k] + slope[k] * t);
      return least;
    };
    double deepest = std::max(depth(0.0), depth(1.0));
    for (int k = 0; k < 4; ++k) {
      for (int j = k + 1; j < 4; ++j) {
        if (std::abs(slope[k] - slope[j]) < kTiny) continue;
        double t = (at[j] - at[k]) / (slope[k] - slope[j]);
        if (t > 0.0 && t < 1.0) deepest = std::max(deepest, depth(t));
      }
    }
    return deepest;
  }
  struct Layer {
    double top = 0.0;
    double bottom = 0.0;
    double widest = 0.0;
    std::vector<Entry> boxes;
  };

  static double key(double middle) { return std::round(middle * 100.0) / 100.0; }
  Point turn(Point p) const { return turned_ ? Point{p.y, p.x} : p; }
  Box turn(const Box& b) const { return turned_ ? Box{b.y, b.x, b.height, b.width} : b; }

  // Calls `met` with each box (grown by the clearance) the segment meets
  // but those it joins, until `met` says to stop.
  template <typename Met>
  void each_box_met(Point a, Point b, const std::string& source, const std::string& target, const Met& met) const {
    double low = std::min(a.y, b.y);
    double high = std::max(a.y, b.y);
    for (auto it = layers_.lower_bound(low - deepest_); it != layers_.end() && it->first <= high + deepest_; ++it) {
      const Layer& layer = it->second;
      if (layer.bottom < low || layer.top > high) continue;
      // Where the segment runs within the layer's band, across it.
      double from = a.x;
      double to = b.x;
      if (std::abs(b.y - a.y) > 1e-9) {
        double t0 = std::clamp((layer.top - a.y) / (b.y - a.y), 0.0, 1.0);
        double t1 = std::clamp((layer.bottom - a.y) / (b.y - a.y), 0.0, 1.0);
        from = a.x + (b.x - a.x) * t0;
        to = a.x + (b.x - a.x) * t1;
      }
      auto [left, right] = std::minmax(from, to);
      auto first = std::lower_bound(layer.boxes.begin(), layer.boxes.end(), left - layer.widest,
                                    [](const Entry& entry, double x) { return entry.box.x < x; });
      for (auto box = first; box != layer.boxes.end() && box->box.x <= right; ++box) {
        if (box->id == source || box->id == target) continue;
        if (segment_meets_box(a, b, box->box) && met(*box, a, b)) return;
      }
    }
  }

  bool turned_ = false;
  double deepest_ = 0.0;
  std::map<double, Layer> layers_;
};

// The layout's lines between two boxes, to ask how near the lines of one
// pair come to those of the others.
class OtherLines {
 public:
  // The routes of the claims, but those in `left_out`.
  OtherLines(const std::vector<RouteClaim>& claims, const std::set<const EdgeLayout*>& left_out) {
    std::set<const EdgeLayout*> seen = left_out;
    std::vector<Box> boxes;
    for (const auto& claim : claims) {
      const EdgeLayout* route = claim.route;
      if (route->source == route->target || !seen.insert(route).second) continue;
      for (std::size_t i = 1; i < route->points.size(); ++i) {
        Point a = route->points[i - 1];
        Point b = route->points[i];
        boxes.push_back({std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)});
        pieces_.push_back({a, b, route});
      }
    }
    index_.emplace(boxes, BoxIndex::suggested_cell(boxes));
  }

  // A line drawn for `route`'s two boxes.
  void add(const std::vector<Point>& points, const EdgeLayout* route) {
    for (std::size_t i = 1; i < points.size(); ++i) {
      Point a = points[i - 1];
      Point b = points[i];
      index_->add({std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)});
      pieces_.push_back({a, b, route});
    }
  }

  // The lines added for `route`'s two boxes are gone.
  void drop(const EdgeLayout* route) {
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      if (pieces_[k].route != route) continue;
      pieces_[k] = {{kGone, kGone}, {kGone, kGone}, pieces_[k].route};
      index_->update(k, {kGone, kGone, 0.0, 0.0});
    }
  }

  // How near the point some line passes that does not join the two boxes
  // `except` joins; `within` when none passes nearer.
  double nearest(Point p, double within, const EdgeLayout* except) const {
    double best = within;
    index_->any_overlap({p.x - within, p.y - within, 2 * within, 2 * within}, [&](std::size_t k) {
      const Piece& piece = pieces_[k];
      if (joins_the_same(piece, except)) return false;
      double vx = piece.to.x - piece.from.x;
      double vy = piece.to.y - piece.from.y;
      double length = vx * vx + vy * vy;
      double t = length > 0.0 ? std::clamp(((p.x - piece.from.x) * vx + (p.y - piece.from.y) * vy) / length, 0.0, 1.0)
                              : 0.0;
      best = std::min(best, std::hypot(p.x - piece.from.x - t * vx, p.y - piece.from.y - t * vy));
      return false;
    });
    return best;
  }

  // How many pieces of lines that do not join the two boxes `except` joins
  // the line through `points` crosses.
  std::size_t crossings(const std::vector<Point>& points, const EdgeLayout* except) const {
    auto side = [](Point p, Point q, Point r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    std::size_t count = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
      Point a = points[i - 1];
      Point b = points[i];
      Box around{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
      index_->any_overlap(around, [&](std::size_t k) {
        const Piece& piece = pieces_[k];
        if (joins_the_same(piece, except)) return false;
        if (side(a, b, piece.from) * side(a, b, piece.to) < 0.0 && side(piece.from, piece.to, a) * side(piece.from, piece.to, b) < 0.0) {
          ++count;
        }
        return false;
      });
    }
    return count;
  }

 private:
  struct Piece {
    Point from;
    Point to;
    const EdgeLayout* route;
  };
  static bool joins_the_same(const Piece& piece, const EdgeLayout* route) {
    return std::minmax(piece.route->source, piece.route->target) == std::minmax(route->source, route->target);
  }
  static constexpr double kGone = -1e12;
  std::vector<Piece> pieces_;
  std::optional<BoxIndex> index_;
};

// How far the lines of a pair move together across their common route: a
// pair whose outer line would run close beside another pair's line, or
// through a box, moves away from it, by half its spacing at a time, where
// the other side has the room (each line of the pair wants half the spacing
// clear on either side). `crowded`, where asked, takes how much the shift
// chosen still crowds (with its cost), in half spacings.
double group_shift(const EdgeLayout& base, Point normal, double spacing, std::size_t lines, const OtherLines& others,
                   const BoxesInTheWay& in_the_way, const OrderedMap<std::string, NodeLayout>& boxes,
                   const OutlinePoint& outline, double* crowded = nullptr) {
  double half = spacing / 2;
  double best_shift = 0.0;
  double best_crowding = INFINITY;
  // Two halves either way; up to as many as the pair has lines where those
  // all leave a line through a box, so that all of them can move to one
  // side of a common route that runs close by a box.
  for (std::size_t k = 0; k <= 2 * std::max<std::size_t>(lines, 2); ++k) {
    if (k > 4 && best_crowding < kThroughABox) break;
    double step = static_cast<double>((k + 1) / 2) * (k % 2 == 1 ? 1.0 : -1.0);
    double shift = step * half;
    double crowding = 0.0;
    for (std::size_t line = 0; line < lines; ++line) {
      double offset = (static_cast<double>(line) - static_cast<double>(lines - 1) / 2) * spacing + shift;
      std::vector<Point> points = bowed_route(base, normal, offset, outline);
      // A line through a box would have to come back to the common route.
      if (in_the_way.blocks(points, base.source, base.target) ||
          enters_own_box(points, boxes.find(base.source), boxes.find(base.target))) {
        crowding += kThroughABox;
      }
      for (double at : {0.3, 0.5, 0.7}) crowding += half - others.nearest(point_along_polyline(points, at), half, &base);
      // A line crossing another leaves its label the crossing's sides.
      crowding += half * static_cast<double>(others.crossings(points, &base));
    }
    // A shift must earn its keep.
    if (crowding + kShiftCost * std::abs(step) < best_crowding) {
      best_crowding = crowding + kShiftCost * std::abs(step);
      best_shift = shift;
    }
  }
  if (crowded != nullptr) *crowded = best_crowding / half;
  return best_shift;
}

// The corners of the box for its loops: those clear of other boxes first,
// then those that fewest other lines pass (in the order cornered_loop
// numbers them where they tie). A line passing close by counts once, and
// once more where it also comes through the room its label takes beside
// the loop (`label_room` out from it): a corner whose loop no line meets
// may still leave no spot by the loop for its label. A line through the
// loop itself leaves its label no spot nearer the loop than that line, and
// weighs as several passing by.
std::vector<std::size_t> loop_corners(const std::vector<Point>& loop, const std::string& id, const NodeLayout& box,
                                      double label_room, const LinesNearCorners& lines,
                                      const BoxesInTheWay& in_the_way) {
  std::vector<std::tuple<bool, std::size_t, std::size_t>> ranked;
  for (std::size_t corner = 0; corner < kLoopCorners; ++corner) {
    std::vector<Point> turned = cornered_loop(loop, box, corner);
    Box around = edge_path_bbox(turned);
    std::size_t crossing =
        lines.weigh(turned, grown(around, kLoopRoom), grown(around, kLoopRoom + label_room), kThroughTheLoop);
    ranked.push_back({in_the_way.blocks(turned, id, id), crossing, corner});
  }
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::size_t> out;
  for (const auto& entry : ranked) out.push_back(std::get<2>(entry));
  return out;
}

// The lines of a pair whose layout route ends in a drop onto a box's side
// (a wide fan's far end): side by side across the drop, each dropping
// square onto the box, their common run from the hub's end to the drops'
// tops; the side each went to is the side its label takes.
void drop_apart(const std::vector<std::size_t>& members, std::size_t lines, const std::vector<RouteClaim>& claims,
                const OrderedMap<std::string, NodeLayout>& boxes, const OutlinePoint& outline,
                const BoxesInTheWay& in_the_way, std::vector<OwnRoute>& out) {
  const EdgeLayout& base = *claims[members.front()].route;
  bool at_target = base.dropped_onto == base.target;
  std::vector<Point> p = base.points;
  if (!at_target) std::reverse(p.begin(), p.end());
  const std::string& hub = at_target ? base.source : base.target;
  Point far = p.back();
  Point top = p[p.size() - 2];
  double length = std::hypot(far.x - top.x, far.y - top.y);
  // Along the box's side, pointing right or down.
  Point across = length > kTiny ? Point{std::abs(far.y - top.y) / length, std::abs(far.x - top.x) / length}
                                : Point{1.0, 0.0};
  // Past two lines, the labels of the inner ones stand between two drops,
  // which part as far as the widest label needs.
  double spacing = kDropSpacing;
  if (lines > 2) {
    for (std::size_t i : members) {
      double label = across.x > across.y ? claims[i].label.width : claims[i].label.height;
      spacing = std::max(spacing, label + 2 * kDropLabelGap + kDropInnerRoom);
    }
  }
  // How far the drops may part from the route's own on either side.
  double before = INFINITY;
  double after = INFINITY;
  if (const NodeLayout* box = boxes.find(base.dropped_onto); box != nullptr && lines > 1) {
    double side = across.x > across.y ? box->width : box->height;
    double margin = std::min(kCornerMargin, side / 4);
    spacing = std::min(spacing, (side - 2 * margin) / static_cast<double>(lines - 1));
    double start = across.x > across.y ? box->x : box->y;
    double at = across.x > across.y ? far.x : far.y;
    before = at - start - margin;
    after = start + side - margin - at;
  }
  std::vector<double> offsets;
  for (std::size_t line = 0; line < lines; ++line) {
    offsets.push_back((static_cast<double>(line) - static_cast<double>(lines - 1) / 2) * spacing);
  }
  auto line_at = [&](double offset) {
    std::vector<Point> q = p;
    q.back() = moved(q.back(), across, offset);
    q[q.size() - 2] = moved(q[q.size() - 2], across, offset);
    std::optional<Point> start = outline(hub, q.front(), moved(q.front(), across, offset * kEndShare));
    if (start) q.front() = *start;
    return q;
  };
  // The lines fan out from the hub's end: the outer drop on one side runs
  // flatter than the route, and where the route already passes close by a
  // box, through it. The drops then all stand on the other side of the
  // route's, closer where that side is short (not onto one another).
  if (lines > 1) {
    const BoxesInTheWay::Grazed grazed = in_the_way.grazed(base.points, base.source, base.target);
    auto blocked = [&](double offset) { return in_the_way.blocks(line_at(offset), base.source, base.target, grazed); };
    double outer = static_cast<double>(lines - 1);
    if (blocked(offsets.back()) && !blocked(offsets.front())) {
      double apart = std::min(spacing, before / outer);
      if (apart >= kSmallestBow) {
        for (std::size_t line = 0; line < lines; ++line) offsets[line] = (static_cast<double>(line) - outer) * apart;
      }
    } else if (blocked(offsets.front()) && !blocked(offsets.back())) {
      double apart = std::min(spacing, after / outer);
      if (apart >= kSmallestBow) {
        for (std::size_t line = 0; line < lines; ++line) offsets[line] = static_cast<double>(line) * apart;
      }
    }
  }
  for (std::size_t k = 0; k < members.size(); ++k) {
    std::size_t i = members[k];
    std::size_t line = k % lines;
    std::vector<Point> q = line_at(offsets[line]);
    OwnRoute& own = out[i];
    own.line = members[line];
    // The first line's label stands outside it, every other one on its far side.
    own.bowed = line > 0 ? across : lines > 1 ? Point{-across.x, -across.y} : Point{};
    // Drawn from the claim's source: the far end is its start where the
    // claim starts at the box dropped onto.
    const EdgeLayout& route = *claims[i].route;
    bool far_is_source = (route.source == base.dropped_onto) != claims[i].reversed;
    if (far_is_source) std::reverse(q.begin(), q.end());
    own.drop = far_is_source ? DropEnd::start : DropEnd::end;
    own.points = std::move(q);
  }
}

}  // namespace

std::optional<Point> box_outline_point(const NodeLayout& box, Point towards) {
  Point centre{box.x + box.width / 2, box.y + box.height / 2};
  double dx = towards.x - centre.x;
  double dy = towards.y - centre.y;
  if (std::abs(dx) < kTiny && std::abs(dy) < kTiny) return std::nullopt;
  double t = INFINITY;
  if (std::abs(dx) > kTiny) t = std::min(t, box.width / 2 / std::abs(dx));
  if (std::abs(dy) > kTiny) t = std::min(t, box.height / 2 / std::abs(dy));
  return Point{centre.x + dx * t, centre.y + dy * t};
}

std::vector<OwnRoute> own_routes(const std::vector<RouteClaim>& claims,
                                 const OrderedMap<std::string, NodeLayout>& boxes, const OutlinePoint& box_outline,
                                 const OwnRouteOptions& options) {
  // An end moved with its line stays on the side of its box it was on: put
  // round a corner onto the next side, it would cross the lines that meet
  // that side (a hub's fan).
  OutlinePoint outline = [&](const std::string& id, Point end, Point moved_to) -> std::optional<Point> {
    std::optional<Point> found = box_outline(id, end, moved_to);
    const NodeLayout* box = boxes.find(id);
    if (!found || box == nullptr) return found;
    std::optional<Side> was = side_of(end, *box);
    if (!was || side_of(*found, *box) == was) return found;
    bool across = *was == Side::top || *was == Side::bottom;
    double margin = std::min(kCornerMargin, (across ? box->width : box->height) / 4);
    Point slid = end;
    if (across) {
      slid.x = std::clamp(moved_to.x, box->x + margin, box->x + box->width - margin);
    } else {
      slid.y = std::clamp(moved_to.y, box->y + margin, box->y + box->height - margin);
    }
    return slid;
  };
  std::vector<OwnRoute> out(claims.size());
  // Claims grouped by the two boxes their routes join, in claim order.
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> groups;
  std::vector<std::pair<std::string, std::string>> order;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    const EdgeLayout& route = *claims[i].route;
    auto key = std::minmax(route.source, route.target);
    auto& members = groups[{key.first, key.second}];
    if (members.empty()) order.push_back({key.first, key.second});
    members.push_back(i);
  }
  std::optional<BoxesInTheWay> in_the_way;
  std::optional<OtherLines> other_lines;
  // The lines that stay as they are: single relations' and those of pairs
  // already settled (the other pairs' lines will still move).
  std::optional<OtherLines> fixed_lines;
  // Loops go last, round the corners the other lines leave free.
  std::vector<const std::vector<std::size_t>*> loops;
  for (const auto& key : order) {
    const auto& members = groups[key];
    const EdgeLayout& base = *claims[members.front()].route;
    const NodeLayout* box = boxes.find(base.source);
    bool loop = base.source == base.target;
    std::size_t lines = std::min(members.size(), loop ? kLoopCorners : kMaxOwnRoutes);
    if (loop && box != nullptr && base.points.size() >= 2) {
      loops.push_back(&members);
      continue;
    }
    if (!loop && !base.dropped_onto.empty() && base.points.size() >= 3) {
      if (!in_the_way) in_the_way.emplace(boxes);
      drop_apart(members, lines, claims, boxes, outline, *in_the_way, out);
      continue;
    }
    if (members.size() == 1 || base.points.size() < 2 || (loop && box == nullptr)) {
      for (std::size_t i : members) {
        out[i].line = i;
        out[i].points = claims[i].route->points;
        if (claims[i].reversed) std::reverse(out[i].points.begin(), out[i].points.end());
        if (loop && box != nullptr) out[i].bowed = outward(out[i].points, *box);
      }
      continue;
    }
    Point normal = bow_direction(base, boxes);
    double spacing = bow_spacing(members, claims, normal, base.points);
    if (!in_the_way) in_the_way.emplace(boxes);
    double shift = 0.0;
    if (claims.size() <= kShiftingUpTo) {
      if (!other_lines) {
        // Where pairs move off the others' lines as drawn, the lines of a
        // pair not yet settled are its route's, bowed apart without moving;
        // those of a settled pair, as it drew them.
        std::set<const EdgeLayout*> left_out;
        std::vector<std::pair<std::vector<Point>, const EdgeLayout*>> fans;
        if (options.avoid_drawn_lines) {
          for (const auto& [pair, group] : groups) {
            const EdgeLayout& route = *claims[group.front()].route;
            if (group.size() < 2 || route.source == route.target || route.points.size() < 2 ||
                (!route.dropped_onto.empty() && route.points.size() >= 3)) {
              continue;
            }
            for (std::size_t i : group) left_out.insert(claims[i].route);
            Point across = bow_direction(route, boxes);
            double apart = bow_spacing(group, claims, across, route.points);
            std::size_t count = std::min(group.size(), kMaxOwnRoutes);
            for (std::size_t line = 0; line < count; ++line) {
              double offset = (static_cast<double>(line) - static_cast<double>(count - 1) / 2) * apart;
              fans.push_back({bowed_route(route, across, offset, outline), &route});
            }
          }
        }
        other_lines.emplace(claims, left_out);
        for (const auto& [points, route] : fans) other_lines->add(points, route);
        std::set<const EdgeLayout*> moving;
        for (const auto& [pair, group] : groups) {
          if (group.size() > 1) moving.insert(claims[group.front()].route);
        }
        fixed_lines.emplace(claims, moving);
      }
      shift = group_shift(base, normal, spacing, lines, *other_lines, *in_the_way, boxes, outline);
      // A pair squeezed between other lines, so that at its spacing one of
      // its lines runs along another wherever it moves, draws its lines
      // closer where that clears them: its labels then find room along its
      // lines, while beside another line they have none. Both the lines
      // that stay (single relations', settled pairs') and the others as
      // they lie now must squeeze it and leave the narrower pair clear:
      // lines yet to move may part on their own, and a pair drawn closer
      // than its labels' widths beside a line yet to move leaves its labels
      // between the two.
      auto crowding = [&](const OtherLines& others, double apart) {
        double crowded = 0.0;
        group_shift(base, normal, apart, lines, others, *in_the_way, boxes, outline, &crowded);
        return crowded;
      };
      auto squeezed = [&](double apart) {
        return crowding(*fixed_lines, apart) > kSqueezed && crowding(*other_lines, apart) > kSqueezed;
      };
      auto clear = [&](double apart) {
        return crowding(*fixed_lines, apart) < kClearOfOthers && crowding(*other_lines, apart) < kClearOfOthers;
      };
      if (squeezed(spacing)) {
        for (double share : kNarrowerBows) {
          double narrower = std::max(kMinBowSpacing, spacing * share);
          if (clear(narrower)) {
            shift = group_shift(base, normal, narrower, lines, *other_lines, *in_the_way, boxes, outline);
            spacing = narrower;
            break;
          }
        }
      }
    }
    // The offsets of the pair's lines: a line coming back from a box does
    // not stop on another's, as the two would run as one and cross where
    // they part.
    std::vector<double> offsets(lines);
    for (std::size_t line = 0; line < lines; ++line) {
      offsets[line] = (static_cast<double>(line) - static_cast<double>(lines - 1) / 2) * spacing + shift;
    }
    auto crowds_another = [&](std::size_t line, double offset, double within) {
      for (std::size_t other = 0; other < lines; ++other) {
        if (other != line && std::abs(offsets[other] - offset) < within) return true;
      }
      return false;
    };
    double nearest = std::max(kSmallestBow, options.apart_share * spacing);
    auto on_another = [&](std::size_t line, double offset) { return crowds_another(line, offset, nearest); };
    auto between_two = [&](std::size_t line, double offset, double within) {
      bool below = false, above = false;
      for (std::size_t other = 0; other < lines; ++other) {
        if (other == line) continue;
        double by = offsets[other] - offset;
        below = below || (by <= 0.0 && -by < within);
        above = above || (by >= 0.0 && by < within);
      }
      return below && above;
    };
    std::optional<std::vector<std::vector<Point>>> settled;
    if (options.avoid_drawn_lines && other_lines) settled.emplace();
    std::vector<std::vector<Point>> drawn;
    // Each line's points as its first relation settled them: further
    // relations sharing the line take them as they are.
    std::vector<std::vector<Point>> settled_line(lines);
    // The side the line bowed to, and its points drawn from the base's
    // source unless the claim runs the other way.
    auto finish = [&](OwnRoute& own, double offset, std::size_t i) {
      own.bowed = offset > 0 ? normal : offset < 0 ? Point{-normal.x, -normal.y} : Point{};
      const EdgeLayout& route = *claims[i].route;
      bool against = (route.source != base.source) != claims[i].reversed;
      if (against) std::reverse(own.points.begin(), own.points.end());
    };
    for (std::size_t k = 0; k < members.size(); ++k) {
      std::size_t i = members[k];
      std::size_t line = k % lines;
      OwnRoute& own = out[i];
      own.line = members[line];
      double offset = offsets[line];
      if (k >= lines) {
        own.points = settled_line[line];
        finish(own, offset, i);
        continue;
      }
      own.points = bowed_route(base, normal, offset, outline);
      // A bow into a neighbouring box, or back over a box it joins, comes
      // back towards the common route, but not onto another line of the pair.
      const NodeLayout* source_box = boxes.find(base.source);
      const NodeLayout* target_box = boxes.find(base.target);
      bool came_back = false;
      while (std::abs(offset) > kSmallestBow &&
             (in_the_way->blocks(own.points, base.source, base.target) ||
              enters_own_box(own.points, source_box, target_box) || (came_back && on_another(line, offset)))) {
        offset /= 2;
        came_back = true;
        own.points = bowed_route(base, normal, offset, outline);
      }
      // Back on the common route with another line still there: it takes a
      // free offset beside that line instead, where one is clear.
      if (came_back && on_another(line, offset)) {
        for (double by : {0.5, -0.5, 0.25, -0.25}) {
          double beside = offset + by * spacing;
          std::vector<Point> points = bowed_route(base, normal, beside, outline);
          if (on_another(line, beside) || in_the_way->blocks(points, base.source, base.target) ||
              enters_own_box(points, source_box, target_box)) {
            continue;
          }
          offset = beside;
          own.points = std::move(points);
          break;
        }
      }
      // Between two lines of its pair within half a spacing on either side,
      // its label has no side of its own to stand on: the line takes the
      // nearest clear offset on the pair's half-spacing grid that keeps half
      // a spacing from every other line, on either side of the common route.
      // Further relations sharing the line follow its first.
      if (came_back && between_two(line, offset, spacing / 2 - kTiny)) {
        std::vector<double> grid;
        auto reach = static_cast<int>(2 * lines);
        for (int j = -reach; j <= reach; ++j) grid.push_back(shift + j * spacing / 2);
        double from = offset;
        std::stable_sort(grid.begin(), grid.end(),
                         [&](double a, double b) { return std::abs(a - from) < std::abs(b - from); });
        for (double across : grid) {
          if (crowds_another(line, across, spacing / 2 - kTiny)) continue;
          std::vector<Point> points = bowed_route(base, normal, across, outline);
          if (in_the_way->blocks(points, base.source, base.target) || enters_own_box(points, source_box, target_box)) {
            continue;
          }
          offset = across;
          own.points = std::move(points);
          break;
        }
      }
      offsets[line] = offset;
      settled_line[line] = own.points;
      if (settled) settled->push_back(own.points);
      if (fixed_lines) drawn.push_back(own.points);
      finish(own, offset, i);
    }
    if (settled) {
      // The pair's lines as drawn stand for it from now on.
      other_lines->drop(&base);
      for (const auto& points : *settled) other_lines->add(points, &base);
    }
    if (fixed_lines) {
      for (const auto& points : drawn) fixed_lines->add(points, &base);
    }
  }
  if (loops.empty()) return out;
  LinesNearCorners near_corners(out, claims);
  if (!in_the_way) in_the_way.emplace(boxes);
  for (const auto* members : loops) {
    const EdgeLayout& base = *claims[members->front()].route;
    const NodeLayout& box = *boxes.find(base.source);
    std::size_t lines = std::min(members->size(), kLoopCorners);
    // A label stands beside its loop within half its height or so.
    double label_room = 0.0;
    for (std::size_t i : *members) label_room = std::max(label_room, claims[i].label.height / 2);
    std::vector<std::size_t> corners =
        loop_corners(base.points, base.source, box, label_room, near_corners, *in_the_way);
    for (std::size_t k = 0; k < members->size(); ++k) {
      std::size_t i = (*members)[k];
      std::size_t line = k % lines;
      out[i].line = (*members)[line];
      out[i].points = cornered_loop(base.points, box, corners[line]);
      if (claims[i].reversed) std::reverse(out[i].points.begin(), out[i].points.end());
      out[i].bowed = outward(out[i].points, box);
    }
  }
  return out;
}

void spread_ends_on_sides(std::vector<OwnRoute>& routes, const std::vector<std::pair<std::string, std::string>>& ends,
                          const OrderedMap<std::string, NodeLayout>& boxes, const std::vector<EndTexts>& texts) {
  struct End {
    double heading;  // where the line goes, along the side
    double angle;    // the same as it leaves the box's middle
    double far;      // where it ends, along the side
    double slant;    // how far its first leg runs along the side per pixel out of it
    std::size_t route;
    bool first;
  };
  std::map<std::pair<std::string, Side>, std::vector<End>> sides;
  std::optional<BoxesInTheWay> in_the_way;
  std::set<std::string> looped;
  for (const auto& [source, target] : ends) {
    if (source == target) looped.insert(source);
  }
  for (std::size_t r = 0; r < routes.size(); ++r) {
    auto& points = routes[r].points;
    if (points.size() < 2 || ends[r].first == ends[r].second) continue;
    for (bool first : {true, false}) {
      const std::string& id = first ? ends[r].first : ends[r].second;
      const NodeLayout* box = boxes.find(id);
      if (box == nullptr) continue;
      Point end = first ? points.front() : points.back();
      std::optional<Side> side = side_of(end, *box);
      if (!side) continue;
      Point next = first ? points[1] : points[points.size() - 2];
      Point other = first ? points.back() : points.front();
      bool across = *side == Side::top || *side == Side::bottom;
      // The lines of a pair bowed straight out from the side have their
      // next points one behind the other, at one place along it: those keep
      // the order of the angles at which they leave the box's middle (taken
      // in claim order, their ends crossed the lines).
      double cx = box->x + box->width / 2;
      double cy = box->y + box->height / 2;
      double along = across ? next.x - cx : next.y - cy;
      double out = across ? (*side == Side::bottom ? next.y - cy : cy - next.y)
                          : (*side == Side::right ? next.x - cx : cx - next.x);
      double run = across ? next.x - end.x : next.y - end.y;
      double rise = across ? next.y - end.y : next.x - end.x;
      double slant = std::abs(run) / std::max(std::abs(rise), kTiny);
      sides[{id, *side}].push_back(
          {across ? next.x : next.y, std::atan2(along, out), across ? other.x : other.y, slant, r, first});
    }
  }
  for (auto& [where, list] : sides) {
    if (list.size() < 2) continue;
    const NodeLayout& box = *boxes.find(where.first);
    bool across = where.second == Side::top || where.second == Side::bottom;
    // Drops of one pair, already apart for the labels between them, stay.
    auto is_drop = [&](const End& end) {
      return routes[end.route].drop == (end.first ? DropEnd::start : DropEnd::end);
    };
    auto place_of = [&](const End& end) {
      const auto& points = routes[end.route].points;
      const Point& p = end.first ? points.front() : points.back();
      return across ? p.x : p.y;
    };
    if (std::all_of(list.begin(), list.end(), is_drop)) {
      std::vector<double> places;
      for (const auto& end : list) places.push_back(place_of(end));
      std::sort(places.begin(), places.end());
      bool apart = true;
      for (std::size_t k = 1; k < places.size(); ++k) apart = apart && places[k] - places[k - 1] >= kEndSpacing;
      if (apart) continue;
    }
    double length = across ? box.width : box.height;
    double margin = std::min(kCornerMargin, length / 4);
    // A text beside an end needs its extent along the side between its
    // line and the next.
    double wanted = kEndSpacing;
    if (!texts.empty()) {
      for (const End& end : list) {
        const EndTexts& carried = texts[end.route];
        const TextSize& text = end.first ? carried.source : carried.target;
        if (text.width <= 0.0) continue;
        wanted = std::max(wanted, across ? end_text_spacing(text.width, text.height, end.slant)
                                         : end_text_spacing(text.height, text.width, end.slant));
      }
    }
    // Without loops on the box its corners are free: texts may use them.
    if (wanted > kEndSpacing && looped.count(where.first) == 0 &&
        (length - 2 * margin) / static_cast<double>(list.size() - 1) < wanted) {
      margin = std::min(kFreeCornerMargin, length / 4);
    }
    double spacing = std::min(wanted, (length - 2 * margin) / static_cast<double>(list.size() - 1));
    double middle = across ? box.x + box.width / 2 : box.y + box.height / 2;
    std::stable_sort(list.begin(), list.end(), [](const End& a, const End& b) {
      return std::tie(a.heading, a.angle, a.far) < std::tie(b.heading, b.angle, b.far);
    });
    auto end_of = [&](const End& entry) -> Point& {
      auto& points = routes[entry.route].points;
      return entry.first ? points.front() : points.back();
    };
    auto blocked = [&](const End& entry) {
      if (!in_the_way) in_the_way.emplace(boxes);
      const auto& [source, target] = ends[entry.route];
      return in_the_way->blocks(routes[entry.route].points, source, target);
    };
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < list.size(); ++k) {
      double at = middle + (static_cast<double>(k) - static_cast<double>(list.size() - 1) / 2) * spacing;
      auto& points = routes[list[k].route].points;
      Point& end = end_of(list[k]);
      Point was = end;
      (across ? end.x : end.y) = at;
      // A drop stays square to its side.
      bool drop = is_drop(list[k]);
      Point& top = list[k].first ? points[1] : points[points.size() - 2];
      Point top_was = top;
      if (drop) (across ? top.x : top.y) = at;
      // An end moved along its side must not turn its leg through a box.
      if (blocked(list[k])) {
        end = was;
        top = top_was;
        kept.push_back(k);
      }
    }
    // An end kept where it was may now stand past the end of another line
    // of its pair, and the two lines cross: the two ends trade places where
    // neither leg then runs through a box. (A pair of more relations than
    // own lines shares its lines and is left as it is.)
    if (kept.empty()) continue;
    auto pair_of = [&](const End& entry) { return std::minmax(ends[entry.route].first, ends[entry.route].second); };
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> pairs;
    for (std::size_t k = 0; k < list.size(); ++k) {
      auto [one, other] = pair_of(list[k]);
      pairs[{one, other}].push_back(k);
    }
    auto place = [&](const End& entry) { return across ? end_of(entry).x : end_of(entry).y; };
    for (std::size_t k : kept) {
      auto [one, other] = pair_of(list[k]);
      const auto& mates = pairs[{one, other}];
      if (mates.size() > kMaxOwnRoutes) continue;
      for (std::size_t j : mates) {
        // Drops stand square to the side where their labels were planned.
        if (j == k || is_drop(list[j]) || is_drop(list[k])) continue;
        if ((j < k) == (place(list[j]) < place(list[k]))) continue;
        Point& mine = end_of(list[k]);
        Point& theirs = end_of(list[j]);
        std::swap(mine, theirs);
        if (!blocked(list[k]) && !blocked(list[j])) continue;
        std::swap(mine, theirs);
        // Else the other end goes just past the kept one, on the side its
        // order asks for, where no end stands yet.
        Point was = theirs;
        double past = place(list[k]) + (j > k ? spacing : -spacing) / 2;
        double start = across ? box.x : box.y;
        bool free = past >= start + margin && past <= start + length - margin &&
                    std::none_of(list.begin(), list.end(), [&](const End& entry) {
                      return std::abs(place(entry) - past) < spacing / 4;
                    });
        if (!free) continue;
        (across ? theirs.x : theirs.y) = past;
        if (blocked(list[j])) theirs = was;
      }
    }
  }
}

}  // namespace skedra
