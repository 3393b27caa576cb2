#include "skedra/render/label_clearance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>

#include "skedra/layout/box_layout.h"

namespace skedra {
namespace {

constexpr double kEndMargin = 3.0;
// Where on the route a label may sit, as fractions of its length, best first.
constexpr double kAlongRoute[] = {0.5, 0.43, 0.57, 0.36, 0.64, 0.29, 0.71, 0.22, 0.78, 0.15, 0.85};
// A label set beside its line keeps this far from it.
constexpr double kBesideGap = 2.0;
// A label reads as its own line's when every other line keeps at least this
// much farther from it, and its own line stays this much inside its height.
constexpr double kNearerBy = 1.0;
// Where no spot by the line is free, a label looks farther beside it, so
// far at most.
constexpr double kFarStep = 4.0;
constexpr int kFarSteps = 64;
// The close search by a line steps this far along and across it, this many
// steps along at most.
constexpr double kDenseStep = 4.0;
constexpr int kDenseAlongSteps = 48;
// ... and this many across it (a tall stack of labels reads as its line's
// well within its height).
constexpr int kDenseAcrossSteps = 12;
// ... for stacks of so many labels at most.
constexpr std::size_t kDenseStackLabels = 4;
// The wide search steps this far, around lines whose box (grown by a label)
// is at most this large.
constexpr double kWideStep = 2.0;
constexpr double kWideArea = 250'000.0;
// A label wider than this many such steps is searched in steps of this
// fraction of its width: every spot tried tests a box that wide, and a few
// pixels matter little beside it.
constexpr double kWideStepsAcross = 50.0;
// ... by the line between these fractions of its length, followed in steps
// of this much.
constexpr double kWideInner = 0.15;
constexpr double kWideInnerStep = 0.05;

constexpr double kShapeClearance = 3.0;
constexpr double kTextClearance = 4.0;
constexpr double kStackGap = kTextClearance;
// A line is indexed in pieces about this long, in all at most about so many.
constexpr double kLinePiece = 32.0;
constexpr double kMaxLinePieces = 50'000;
// Box tests one room may spend on searching (a few tens of milliseconds).
constexpr std::size_t kTestBudget = 5'000'000;
// ... and this many more for every line, so that a hub's many labels are
// searched as carefully as a few, in time that grows with their number.
constexpr std::size_t kTestsPerLine = 1'000;
// The other lines through the middle of a line that are followed to find
// which of its stretches they shadow.
constexpr std::size_t kShadowingLines = 4;
// Past so many open stretches a line is searched as if open end to end.
constexpr std::size_t kFewOpenStretches = 4;
constexpr double kTiny = 0.000001;
// The grid of what lies where answers for labels at least this large (a
// label of one character is larger), and for a label grown by a hair less
// than what it must keep clear of.
constexpr TextSize kGridWindow{12.0, 16.0};
constexpr double kGridSlack = 1e-6;
// ... made once the searches have spent so many box tests.
constexpr std::size_t kTestsBeforeGrid = 200'000;
static_assert(kShapeClearance < OccupancyGrid::kSmallestCell);

double polyline_length(const std::vector<Point>& points) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  }
  return total;
}

// The unit direction of the route where it passes the fraction `at` of its
// length; (0, 1) for a route without length.
Point direction_at(const std::vector<Point>& points, double at) { return spot_along(points, at).direction; }

// Lines that share a route share their end zones and texts: each distinct
// box is kept once, so that a thousand relations between two boxes do not
// pile a thousand copies into one cell.
std::vector<Box> distinct(const std::vector<Box>& boxes, double grow) {
  // Equal boxes end up side by side, the first given first; a box with a
  // coordinate that is not a number equals no other.
  struct Keyed {
    std::tuple<double, double, double, double, std::uint32_t> key;
  };
  std::vector<Keyed> order;
  order.reserve(boxes.size());
  for (std::uint32_t i = 0; i < boxes.size(); ++i) {
    const Box& box = boxes[i];
    if (std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) && std::isfinite(box.height)) {
      order.push_back({{box.x, box.y, box.width, box.height, i}});
    }
  }
  std::sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<bool> repeated(boxes.size(), false);
  auto same_box = [](const Keyed& a, const Keyed& b) {
    return std::get<0>(a.key) == std::get<0>(b.key) && std::get<1>(a.key) == std::get<1>(b.key) &&
           std::get<2>(a.key) == std::get<2>(b.key) && std::get<3>(a.key) == std::get<3>(b.key);
  };
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (same_box(order[k - 1], order[k])) repeated[std::get<4>(order[k].key)] = true;
  }
  std::vector<Box> out;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!repeated[i]) out.push_back(grown(boxes[i], grow));
  }
  return out;
}

std::vector<Box> shapes_and_texts(const std::vector<Box>& shapes, const std::vector<Box>& texts) {
  std::vector<Box> out = distinct(shapes, kShapeClearance);
  for (auto& box : distinct(texts, kTextClearance)) out.push_back(box);
  return out;
}

BoxIndex indexed(std::vector<Box> boxes) {
  double cell = BoxIndex::suggested_cell(boxes);
  return BoxIndex(std::move(boxes), cell);
}

// However long the lines, they are kept in a bounded number of pieces. The
// length only sizes the pieces, so plain roots do (hypot is slower).
double piece_length_for(const std::vector<const std::vector<Point>*>& lines) {
  double total = 0.0;
  for (const auto* line : lines) {
    for (std::size_t i = 1; i < line->size(); ++i) {
      double dx = (*line)[i].x - (*line)[i - 1].x;
      double dy = (*line)[i].y - (*line)[i - 1].y;
      total += std::sqrt(dx * dx + dy * dy);
    }
  }
  return std::max(kLinePiece, total / kMaxLinePieces);
}

// Labels that share one route, one under the other in the order given: the
// stack's size and each label's centre as an offset from the stack's centre.
struct LabelStack {
  double width = 0.0;
  double height = 0.0;
  std::vector<Point> offsets;
};

LabelStack stack_labels(const std::vector<TextSize>& sizes) {
  LabelStack stack;
  for (const auto& size : sizes) {
    stack.width = std::max(stack.width, size.width);
    stack.height += size.height;
  }
  if (sizes.size() > 1) stack.height += kStackGap * static_cast<double>(sizes.size() - 1);
  double top = -stack.height / 2;
  for (const auto& size : sizes) {
    stack.offsets.push_back({0.0, top + size.height / 2});
    top += size.height + kStackGap;
  }
  return stack;
}

}  // namespace

Box route_end_zone(const std::vector<Point>& points, bool at_target, double head) {
  if (points.empty()) return {};
  const Point& end = at_target ? points.back() : points.front();
  Box zone{end.x, end.y, 0.0, 0.0};
  if (head > 0.0 && points.size() >= 2) {
    const Point& before = at_target ? points[points.size() - 2] : points[1];
    double dx = before.x - end.x;
    double dy = before.y - end.y;
    double length = std::hypot(dx, dy);
    if (length > kTiny) {
      double reach = std::min(head, length);
      Point base{end.x + dx / length * reach, end.y + dy / length * reach};
      // The head is as wide as it is long at most.
      double half = head / 2;
      zone = {std::min(end.x, base.x) - half * std::abs(dy / length),
              std::min(end.y, base.y) - half * std::abs(dx / length),
              std::abs(base.x - end.x) + head * std::abs(dy / length),
              std::abs(base.y - end.y) + head * std::abs(dx / length)};
    }
  }
  return grown(zone, kEndMargin);
}

std::optional<Point> clear_label_centre(const std::vector<Point>& points, Point preferred, Point lift, Point side,
                                        double width, double height,
                                        const std::function<bool(const Box&)>& accept) {
  auto takes = [&](Point centre) { return accept(box_around(centre, width, height)); };
  if (takes(preferred)) return preferred;
  if (points.size() < 2) return std::nullopt;
  bool lifted = lift.x != 0.0 || lift.y != 0.0;
  std::vector<double> legs;
  double length = leg_lengths(points, legs);
  for (double at : kAlongRoute) {
    auto [on_route, along] = spot_along(points, legs, length, at);
    Point first = side.x != 0.0 || side.y != 0.0 ? side : Point{along.y, -along.x};
    // How far the box reaches from its centre across the line.
    double reach = std::abs(along.y) * width / 2 + std::abs(along.x) * height / 2 + kBesideGap;
    // Four spots at most, tried in this order.
    std::array<Point, 4> spots;
    std::size_t count = 0;
    if (!lifted) spots[count++] = on_route;
    spots[count++] = {on_route.x + lift.x, on_route.y + lift.y};
    if (lifted) spots[count++] = {on_route.x - lift.x, on_route.y - lift.y};
    spots[count++] = {on_route.x + first.x * reach, on_route.y + first.y * reach};
    spots[count++] = {on_route.x - first.x * reach, on_route.y - first.y * reach};
    for (std::size_t k = 0; k < count; ++k) {
      if (takes(spots[k])) return spots[k];
    }
  }
  return std::nullopt;
}

namespace {

// The centre of a label box of that size beside the route's middle, on the
// side `side` points to (the right-hand side of the route when zero).
Point beside_middle(const std::vector<Point>& points, Point side, double width, double height) {
  auto [middle, along] = spot_along(points, 0.5);
  Point towards = side.x != 0.0 || side.y != 0.0 ? side : Point{along.y, -along.x};
  double reach = std::abs(along.y) * width / 2 + std::abs(along.x) * height / 2 + kBesideGap;
  return {middle.x + towards.x * reach, middle.y + towards.y * reach};
}

// Beside the route at the fraction `at` of its length, on the side `side`
// points to (the right-hand side of the route when zero).
Point beside_route(const std::vector<Point>& points, double at, Point side, double width, double height) {
  auto [on_route, along] = spot_along(points, at);
  Point towards = side.x != 0.0 || side.y != 0.0 ? side : Point{along.y, -along.x};
  double reach = std::abs(along.y) * width / 2 + std::abs(along.x) * height / 2 + kBesideGap;
  return {on_route.x + towards.x * reach, on_route.y + towards.y * reach};
}

// Beside the route's middle at growing distances, first on the side
// `side` points to: the first spot `accept` takes.
}  // namespace

double settle_fraction(std::size_t lines_at_source, std::size_t lines_at_target) {
  constexpr double kTowardsFewer = 0.75;
  if (lines_at_source > lines_at_target) return kTowardsFewer;
  if (lines_at_source < lines_at_target) return 1.0 - kTowardsFewer;
  return 0.5;
}

namespace {

std::optional<Point> clear_beside_middle(const std::vector<Point>& points, Point side, double width, double height,
                                         const std::function<bool(const Box&)>& accept, int steps = kFarSteps) {
  Point first = beside_middle(points, side, width, height);
  Point middle = point_along_polyline(points, 0.5);
  Point out{first.x - middle.x, first.y - middle.y};
  double reach = std::hypot(out.x, out.y);
  if (reach < kTiny) return std::nullopt;
  out = {out.x / reach, out.y / reach};
  for (int step = 0; step <= steps; ++step) {
    double distance = reach + kFarStep * step;
    for (double turn : {1.0, -1.0}) {
      Point centre{middle.x + out.x * distance * turn, middle.y + out.y * distance * turn};
      if (accept(box_around(centre, width, height))) return centre;
    }
  }
  return std::nullopt;
}

// A little more than rounding can take off a gap between bounds.
constexpr double kGapSlack = 1e-6;

// The gap between the label and the bounds of the segment from `a` to `b`:
// the segment is at least that far from the label.
double bounds_gap(Point a, Point b, const Box& label) {
  double dx = std::max({std::min(a.x, b.x) - (label.x + label.width), 0.0, label.x - std::max(a.x, b.x)});
  double dy = std::max({std::min(a.y, b.y) - (label.y + label.height), 0.0, label.y - std::max(a.y, b.y)});
  return std::sqrt(dx * dx + dy * dy);
}

// The bounds of the segment from `a` to `b`.
Box segment_bounds(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// The end of part `k` of `count` equal parts of the segment from `a` to
// `b` (its start for k = 0).
Point part_point(Point a, Point b, std::size_t k, std::size_t count) {
  double t = static_cast<double>(k) / static_cast<double>(count);
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// `run` and `next` as one box, where that stays within `limit` either way.
std::optional<Box> joined_within(const Box& run, const Box& next, double limit) {
  double left = std::min(run.x, next.x);
  double top = std::min(run.y, next.y);
  double right = std::max(run.x + run.width, next.x + next.width);
  double bottom = std::max(run.y + run.height, next.y + next.height);
  if (right - left <= limit && bottom - top <= limit) return Box{left, top, right - left, bottom - top};
  return std::nullopt;
}

// The least distance, in half pixels up to `at_most`, by which a box of
// that size moves from `from` towards `towards` to keep kBesideGap clear of
// the line drawn through `points`.
double clear_offset(const std::vector<Point>& points, Point from, Point towards, double width, double height,
                    double at_most) {
  for (double by = 0.0; by < at_most; by += 0.5) {
    Box box = box_around({from.x + towards.x * by, from.y + towards.y * by}, width, height);
    bool clear = true;
    for (std::size_t i = 1; i < points.size() && clear; ++i) {
      clear = bounds_gap(points[i - 1], points[i], box) >= kBesideGap + kGapSlack ||
              segment_box_distance(points[i - 1], points[i], box) >= kBesideGap;
    }
    if (clear) return by;
  }
  return at_most;
}

// The way the line runs across a stretch of `half` its length either side
// of the fraction `at`: at a bend, the way between its two legs, so that
// across it points straight out of the bend (and into it).
Point chord_direction(const std::vector<Point>& points, double at, double half) {
  Point before = point_along_polyline(points, std::max(at - half, 0.0));
  Point after = point_along_polyline(points, std::min(at + half, 1.0));
  double length = std::hypot(after.x - before.x, after.y - before.y);
  if (length < kTiny) return direction_at(points, at);
  return {(after.x - before.x) / length, (after.y - before.y) / length};
}

// Every spot by the line, walking out from its middle in short steps along
// it, and at each step across it from on the line to as far beside it as
// still reads as its own (within the label's height), or with `beside`
// from just clear of it: the first spot `accept` takes. For crowded layers,
// where the few spots tried first lie on crossing lines or other labels.
std::optional<Point> dense_label_centre(const std::vector<Point>& points, double width, double height, bool beside,
                                        const std::function<bool(const Box&)>& accept) {
  if (points.size() < 2) return std::nullopt;
  std::vector<double> legs;
  double length = leg_lengths(points, legs);
  if (length < kTiny) return std::nullopt;
  // A bend leaves most room straight out of it (and a label there reads as
  // its line's, the legs running away from it): bends nearest the middle
  // first.
  if (beside && points.size() > 2) {
    std::vector<std::pair<double, std::size_t>> bends;
    double run = 0.0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
      run += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
      bends.push_back({std::abs(run / length - 0.5), i});
    }
    std::sort(bends.begin(), bends.end());
    for (const auto& [off_middle, i] : bends) {
      Point in{points[i - 1].x - points[i].x, points[i - 1].y - points[i].y};
      Point out{points[i + 1].x - points[i].x, points[i + 1].y - points[i].y};
      double a = std::hypot(in.x, in.y);
      double b = std::hypot(out.x, out.y);
      if (a < kTiny || b < kTiny) continue;
      Point inward{in.x / a + out.x / b, in.y / a + out.y / b};
      double c = std::hypot(inward.x, inward.y);
      if (c < kTiny) continue;
      for (double turn : {-1.0, 1.0}) {
        Point towards{inward.x / c * turn, inward.y / c * turn};
        double by = clear_offset(points, points[i], towards, width, height, width + height);
        Point centre{points[i].x + towards.x * by, points[i].y + towards.y * by};
        if (by < width + height && accept(box_around(centre, width, height))) return centre;
      }
    }
  }
  int steps = std::clamp(static_cast<int>(length / kDenseStep), 1, kDenseAlongSteps);
  for (int k = 0; k <= steps; ++k) {
    // 0, +1, -1, +2, -2, ... steps from the middle.
    int from_middle = (k + 1) / 2 * (k % 2 == 1 ? 1 : -1);
    double at = 0.5 + static_cast<double>(from_middle) / static_cast<double>(steps);
    if (at < 0.0 || at > 1.0) continue;
    auto [on_route, along] = spot_along(points, legs, length, at);
    if (beside) along = chord_direction(points, at, width / 2 / length);
    Point across{along.y, -along.x};
    double reach = std::abs(along.y) * width / 2 + std::abs(along.x) * height / 2;
    double farthest = reach + height - 2 * kNearerBy;
    // Beside the line, each side starts where the box just keeps clear of
    // it: less than a straight line's reach on the outside of a bend, more
    // on its inside.
    double first[2] = {0.0, 0.0};
    if (beside) {
      for (int side = 0; side < 2; ++side) {
        Point towards{across.x * (side == 0 ? 1.0 : -1.0), across.y * (side == 0 ? 1.0 : -1.0)};
        first[side] = clear_offset(points, on_route, towards, width, height, reach + kBesideGap);
      }
    }
    for (double by = 0.0; by <= kDenseStep * kDenseAcrossSteps; by += kDenseStep) {
      for (int side = 0; side < 2; ++side) {
        if (!beside && by == 0.0 && side == 1) continue;
        double out = first[side] + by;
        if (out > std::max(farthest, first[side])) continue;
        double turn = side == 0 ? 1.0 : -1.0;
        Point centre{on_route.x + across.x * out * turn, on_route.y + across.y * out * turn};
        if (accept(box_around(centre, width, height))) return centre;
      }
    }
  }
  return std::nullopt;
}

// Every spot within the label's height of the line's inner part (off its
// end stretches, where a label would read as the box's), on a grid of
// kWideStep around it, nearest the line first and then nearest its middle:
// the first `accept` takes. Reaches what the walk across the line misses:
// spots slanting off a short line or off a bend, where other lines leaving
// the same box fan across the spots straight beside it. Spots `near` (where
// given) or `possible` turns away are not measured.
std::optional<Point> wide_label_centre(const std::vector<Point>& whole, double width, double height,
                                       const std::function<bool(const Box&)>* near,
                                       const std::function<bool(const Box&)>* possible,
                                       const std::function<bool(const Box&)>& accept, std::size_t& cells) {
  if (whole.size() < 2) return std::nullopt;
  std::vector<Point> points;
  for (double at = kWideInner; at <= 1.0 - kWideInner + kTiny; at += kWideInnerStep) {
    points.push_back(point_along_polyline(whole, at));
  }
  double reach = height - kNearerBy;
  Box around = edge_path_bbox(points);
  double left = around.x - (width / 2 + reach);
  double right = around.x + around.width + (width / 2 + reach);
  double top = around.y - (height / 2 + reach);
  double bottom = around.y + around.height + (height / 2 + reach);
  if ((right - left) * (bottom - top) > kWideArea) return std::nullopt;
  Point middle = point_along_polyline(points, 0.5);
  double step = std::max(kWideStep, width / kWideStepsAcross);
  std::vector<std::tuple<double, double, Point>> spots;
  // A leg is measured only where its bounds come nearer the box than the
  // nearest leg so far and than the reach: most cells are near one or two.
  std::vector<Box> legs;
  for (std::size_t i = 1; i < points.size(); ++i) legs.push_back(edge_path_bbox({points[i - 1], points[i]}));
  auto squared_gap = [](const Box& box, const Box& leg) {
    double dx = std::max({leg.x - (box.x + box.width), 0.0, box.x - (leg.x + leg.width)});
    double dy = std::max({leg.y - (box.y + box.height), 0.0, box.y - (leg.y + leg.height)});
    return dx * dx + dy * dy;
  };
  auto squared = [](double value) { return value * value; };
  // Along each row, where a box comes within the reach of some leg's bounds
  // (a hair wider): elsewhere no leg would be measured, and the row's cells
  // are passed over, counted as measured all the same so that the budget
  // is spent as it was.
  constexpr double kBandSlack = 1e-6;
  double within = reach + kTiny;
  std::vector<std::pair<double, double>> band;
  for (double y = top; y <= bottom; y += step) {
    band.clear();
    for (const Box& leg : legs) {
      double dy = std::max({leg.y - (y + height / 2), 0.0, (y - height / 2) - (leg.y + leg.height)});
      if (dy > within + kBandSlack) continue;
      double across = std::sqrt(std::max(squared(within) - squared(dy), 0.0)) + kBandSlack;
      band.push_back({leg.x - width / 2 - across, leg.x + leg.width + width / 2 + across});
    }
    std::sort(band.begin(), band.end());
    std::size_t next = 0;
    for (double x = left; x <= right; x += step) {
      // Stretches are in order of their start; those ended left of x stay
      // behind it.
      while (next < band.size() && band[next].second < x) ++next;
      bool in_band = false;
      for (std::size_t k = next; k < band.size() && band[k].first <= x && !in_band; ++k) in_band = band[k].second >= x;
      if (!in_band && near == nullptr) {
        cells += points.size();
        continue;
      }
      Box box = box_around({x, y}, width, height);
      if (near != nullptr && !(*near)(box)) {
        ++cells;
        continue;
      }
      cells += points.size();
      if (!in_band || (possible != nullptr && !(*possible)(box))) continue;
      double own = INFINITY;
      for (std::size_t i = 1; i < points.size(); ++i) {
        double gap = squared_gap(box, legs[i - 1]);
        if (gap > squared(reach + kTiny) || gap > squared(own + kTiny)) continue;
        own = std::min(own, segment_box_distance(points[i - 1], points[i], box));
      }
      if (own > reach) continue;
      spots.push_back({std::round(own), std::hypot(x - middle.x, y - middle.y), Point{x, y}});
    }
  }
  // Spots alike in both keep the grid's order, whichever others the
  // filters turned away.
  std::stable_sort(spots.begin(), spots.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  for (const auto& [own, off_middle, centre] : spots) {
    if (accept(box_around(centre, width, height))) return centre;
  }
  return std::nullopt;
}

}  // namespace

double segment_box_distance(Point a, Point b, const Box& box) {
  if (segment_meets_box(a, b, box)) return 0.0;
  // The gap from each end to the box and from each corner to the segment,
  // as its two legs. Only gaps whose squares come within a hair of the
  // least can be the least: their roots alone are taken.
  struct Gap {
    double dx = 0.0;
    double dy = 0.0;
    double squared = 0.0;
  };
  Gap gaps[6];
  auto point_segment = [](Point p, Point s, Point e) {
    double vx = e.x - s.x;
    double vy = e.y - s.y;
    double length = vx * vx + vy * vy;
    double t = length > 0.0 ? std::clamp(((p.x - s.x) * vx + (p.y - s.y) * vy) / length, 0.0, 1.0) : 0.0;
    double dx = p.x - s.x - t * vx;
    double dy = p.y - s.y - t * vy;
    return Gap{dx, dy, dx * dx + dy * dy};
  };
  auto point_box = [&](Point p) {
    double dx = std::max({box.x - p.x, 0.0, p.x - box.x - box.width});
    double dy = std::max({box.y - p.y, 0.0, p.y - box.y - box.height});
    return Gap{dx, dy, dx * dx + dy * dy};
  };
  gaps[0] = point_box(a);
  gaps[1] = point_box(b);
  int k = 2;
  for (Point corner : {Point{box.x, box.y}, Point{box.x + box.width, box.y}, Point{box.x, box.y + box.height},
                       Point{box.x + box.width, box.y + box.height}}) {
    gaps[k++] = point_segment(corner, a, b);
  }
  double least = gaps[0].squared;
  for (const Gap& gap : gaps) least = std::min(least, gap.squared);
  double best = INFINITY;
  for (const Gap& gap : gaps) {
    if (!(gap.squared <= least * (1.0 + 1e-9))) continue;
    best = std::min(best, std::hypot(gap.dx, gap.dy));
  }
  return best;
}

namespace {

// Whether the line drawn through `points` passes through the box (shrunk
// by a pixel, so that a line grazing its edge does not count). The text is
// written rounded to hundredths: a box that only just clears the line could
// meet it as written, so it keeps that much more off.
bool crossed_by(const std::vector<Point>& points, const Box& box) {
  constexpr double kInset = 1.0 - 0.02;
  Box inner{box.x + kInset, box.y + kInset, std::max(box.width - 2 * kInset, 0.0),
            std::max(box.height - 2 * kInset, 0.0)};
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (segment_meets_box(points[i - 1], points[i], inner)) return true;
  }
  return false;
}

}  // namespace

LabelRoom::LabelRoom(const std::vector<Box>& end_zones, const std::vector<Box>& shapes,
                     const std::vector<Box>& texts, const std::vector<const std::vector<Point>*>& lines)
    : ends_(indexed(distinct(end_zones, 0.0))),
      taken_(indexed(shapes_and_texts(shapes, texts))),
      piece_length_(piece_length_for(lines)),
      line_index_({}, piece_length_),
      lines_(lines),
      tests_at_start_(BoxIndex::tests_on_this_thread()),
      budget_(kTestBudget + kTestsPerLine * lines.size()) {
  std::vector<Box> piece_boxes;
  for (std::size_t i = 0; i < lines.size(); ++i) add_line(*lines[i], i, piece_boxes);
  line_index_ = BoxIndex(std::move(piece_boxes), piece_length_);
}

void LabelRoom::add_line(const std::vector<Point>& points, std::size_t route, std::vector<Box>& piece_boxes) {
  auto route_number = static_cast<std::uint32_t>(route);
  auto add_piece = [&](const LinePiece& piece, Box around) {
    piece_boxes.push_back(grown(around, kShapeClearance));
    pieces_.push_back(piece);
  };
  // Short segments in a row share a piece while it stays within a piece's
  // length either way.
  std::optional<std::uint32_t> run_from;
  Box run{};
  auto close_run = [&](std::size_t last) {
    if (run_from) add_piece({route_number, *run_from, static_cast<std::uint32_t>(last), 0, 1}, run);
    run_from.reset();
  };
  for (std::size_t i = 1; i < points.size(); ++i) {
    Point a = points[i - 1];
    Point b = points[i];
    // Most segments of a curve are far shorter than a piece: no root for them.
    double squared = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    std::size_t count = 1;
    if (!(squared <= piece_length_ * piece_length_ * 0.25)) {
      double length = std::hypot(b.x - a.x, b.y - a.y);
      count = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(length / piece_length_)));
    }
    if (count > 1) {
      close_run(i - 1);
      for (std::size_t k = 0; k < count; ++k) {
        add_piece({route_number, static_cast<std::uint32_t>(i - 1), static_cast<std::uint32_t>(i),
                   static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(count)},
                  segment_bounds(part_point(a, b, k, count), part_point(a, b, k + 1, count)));
      }
      continue;
    }
    Box segment = segment_bounds(a, b);
    if (run_from) {
      if (auto joined = joined_within(run, segment, piece_length_)) {
        run = *joined;
        continue;
      }
      close_run(i - 1);
    }
    run_from = static_cast<std::uint32_t>(i - 1);
    run = segment;
  }
  close_run(points.empty() ? 0 : points.size() - 1);
}

template <typename Meets>
bool LabelRoom::any_segment(const LinePiece& piece, const Meets& meets) const {
  const std::vector<Point>& points = *lines_[piece.route];
  if (piece.parts > 1) {
    Point a = points[piece.first];
    Point b = points[piece.first + 1];
    return meets(part_point(a, b, piece.part, piece.parts), part_point(a, b, piece.part + 1, piece.parts));
  }
  for (std::uint32_t i = piece.first; i < piece.last; ++i) {
    if (i > piece.first) ++segment_tests_;
    if (meets(points[i], points[i + 1])) return true;
  }
  return false;
}

bool LabelRoom::blocked(const Box& label, std::size_t route) const {
  if (ends_.overlaps_any(label) || taken_.overlaps_any(label)) return true;
  Box near = grown(label, kShapeClearance);
  return line_index_.any_overlap(near, [&](std::size_t k) {
    const LinePiece& piece = pieces_[k];
    return piece.route != route &&
           any_segment(piece, [&](Point from, Point to) { return segment_meets_box(from, to, near); });
  });
}

bool LabelRoom::by_own_line(const Box& label, std::size_t route, const std::vector<Point>& points) const {
  double within = label.height - kNearerBy;
  if (!(within >= 0.0)) return false;
  // Only segments whose bounds come within that and within the nearest so
  // far can be the nearest that counts: the others are not measured.
  double own = points.size() == 1 ? segment_box_distance(points[0], points[0], label) : INFINITY;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (bounds_gap(points[i - 1], points[i], label) > std::min(own, within) + kGapSlack) continue;
    own = std::min(own, segment_box_distance(points[i - 1], points[i], label));
  }
  if (!(own <= within)) return false;
  double reach = own + kNearerBy;
  return !line_index_.any_overlap(grown(label, reach), [&](std::size_t k) {
    const LinePiece& piece = pieces_[k];
    return piece.route != route && any_segment(piece, [&](Point from, Point to) {
             return bounds_gap(from, to, label) <= reach + kGapSlack && segment_box_distance(from, to, label) <= reach;
           });
  });
}

LabelRoom::OpenStretches LabelRoom::open_stretches(std::size_t route, const std::vector<Point>& points) const {
  OpenStretches open;
  if (points.size() < 2) return open;
  // The line in stretches of at most a piece's length, and the one at its
  // middle.
  struct Stretch {
    Point from;
    Point to;
  };
  std::vector<Stretch> stretches;
  std::size_t middle = 0;
  double half = polyline_length(points) / 2;
  double run = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    Point a = points[i - 1];
    Point b = points[i];
    double length = std::hypot(b.x - a.x, b.y - a.y);
    auto count = static_cast<std::size_t>(std::clamp(std::ceil(length / piece_length_), 1.0, kMaxLinePieces));
    for (std::size_t k = 0; k < count; ++k) {
      double along = static_cast<double>(k) / static_cast<double>(count);
      if (run + length * along <= half) middle = stretches.size();
      stretches.push_back({part_point(a, b, k, count), part_point(a, b, k + 1, count)});
    }
    run += length;
  }
  // A point's distance to a segment is at most the larger of its ends'
  // along any straight stretch: a stretch whose two ends both lie within
  // the shadow of one segment lies within it all along.
  constexpr double kShadow = kNearerBy - kGapSlack;
  auto shadows = [](const Stretch& stretch, Point a, Point b) {
    Box from{stretch.from.x, stretch.from.y, 0.0, 0.0};
    Box to{stretch.to.x, stretch.to.y, 0.0, 0.0};
    return bounds_gap(a, b, from) <= kShadow && bounds_gap(a, b, to) <= kShadow &&
           segment_box_distance(a, b, from) <= kShadow && segment_box_distance(a, b, to) <= kShadow;
  };
  // The lines that shadow its middle stretch, and by which segment: most
  // lines have none, and are open end to end.
  const Stretch& centre = stretches[middle];
  Box around = segment_bounds(centre.from, centre.to);
  std::vector<std::pair<std::uint32_t, std::size_t>> shadowing;
  line_index_.any_overlap(grown(around, kNearerBy), [&](std::size_t k) {
    const LinePiece& piece = pieces_[k];
    if (piece.route == route) return false;
    for (const auto& [other, at] : shadowing) {
      if (other == piece.route) return false;
    }
    const std::vector<Point>& other = *lines_[piece.route];
    for (std::uint32_t i = piece.first; i < std::max(piece.last, piece.first + 1); ++i) {
      if (shadows(centre, other[i], other[i + 1])) {
        shadowing.push_back({piece.route, i + 1});
        break;
      }
    }
    return shadowing.size() >= kShadowingLines;
  });
  if (shadowing.empty()) return open;
  open.whole = false;
  // Each is followed from the middle both ways, segment by segment, as far
  // as it keeps shadowing the line.
  std::vector<bool> shadowed(stretches.size(), false);
  for (const auto& [other_route, start] : shadowing) {
    const std::vector<Point>& other = *lines_[other_route];
    for (int way : {1, -1}) {
      std::size_t at = start;
      for (auto k = static_cast<std::ptrdiff_t>(middle); k >= 0 && k < static_cast<std::ptrdiff_t>(stretches.size());
           k += way) {
        std::optional<std::size_t> found;
        for (std::size_t near = at > 1 ? at - 1 : 1; near <= std::min(at + 2, other.size() - 1) && !found; ++near) {
          if (shadows(stretches[k], other[near - 1], other[near])) found = near;
        }
        if (!found) break;
        at = *found;
        shadowed[k] = true;
      }
    }
  }
  // Where most of the line is open, testing a box against the stretches
  // turns few away.
  double open_length = 0.0;
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    if (!shadowed[k]) {
      open_length += std::hypot(stretches[k].to.x - stretches[k].from.x, stretches[k].to.y - stretches[k].from.y);
    }
  }
  if (open_length > half) return {};
  // Open stretches in a row share a box while it stays within a piece's
  // length either way.
  std::optional<Box> open_run;
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    if (shadowed[k]) {
      if (open_run) open.boxes.push_back(*open_run);
      open_run.reset();
      continue;
    }
    Box box = segment_bounds(stretches[k].from, stretches[k].to);
    if (open_run) {
      if (auto joined = joined_within(*open_run, box, piece_length_)) {
        open_run = joined;
        continue;
      }
      open.boxes.push_back(*open_run);
    }
    open_run = box;
  }
  if (open_run) open.boxes.push_back(*open_run);
  // Testing a box against many open stretches would cost about as much as
  // measuring it against the line itself.
  if (open.boxes.size() > kFewOpenStretches) return {};
  return open;
}

bool LabelRoom::OpenStretches::may_hold(const Box& label, const std::vector<Point>& points,
                                        std::size_t& tests) const {
  if (whole) return true;
  double open_gap = INFINITY;
  for (const Box& stretch : boxes) {
    open_gap = std::min(open_gap, bounds_gap({stretch.x, stretch.y},
                                             {stretch.x + stretch.width, stretch.y + stretch.height}, label));
  }
  tests += boxes.size();
  if (!(open_gap <= label.height - kNearerBy + kGapSlack)) return false;
  double nearer = open_gap - kGapSlack;
  if (!(nearer > 0.0)) return true;
  for (const Point& point : points) {
    ++tests;
    double dx = std::max({label.x - point.x, 0.0, point.x - (label.x + label.width)});
    double dy = std::max({label.y - point.y, 0.0, point.y - (label.y + label.height)});
    if (dx * dx + dy * dy < nearer * nearer) return false;
  }
  return true;
}

bool LabelRoom::covers_end_text_or_box(const Box& label) const {
  return ends_.overlaps_any(label) || covers_text_or_box(label);
}

bool LabelRoom::covers_text_or_box(const Box& label) const { return taken_.overlaps_any(label); }

bool LabelRoom::spent() const {
  if (crowded_ && crowd_given_up_) return true;
  return tests_spent() > (crowded_ ? kTestBudget : budget_);
}

std::size_t LabelRoom::tests_spent() const {
  return BoxIndex::tests_on_this_thread() - tests_at_start_ + spent_ + segment_tests_;
}

void LabelRoom::search_crowded(bool crowded) { crowded_ = crowded; }

bool LabelRoom::cut_short() const { return crowded_ && spent(); }

void LabelRoom::spend(std::size_t tests) { spent_ += tests; }

double LabelRoom::share_spent() const {
  return static_cast<double>(tests_spent()) / static_cast<double>(budget_);
}

void LabelRoom::take(const Box& label) {
  Box taken = grown(label, kTextClearance);
  taken_.add(taken);
  if (grid_) grid_->add_box(taken);
}

bool LabelRoom::grid_ready() {
  if (crowded_) return false;
  if (!grid_ && tests_spent() >= kTestsBeforeGrid) {
    std::vector<Box> boxes;
    boxes.reserve(ends_.size() + taken_.size());
    for (std::size_t i = 0; i < ends_.size(); ++i) boxes.push_back(ends_.box(i));
    for (std::size_t i = 0; i < taken_.size(); ++i) boxes.push_back(taken_.box(i));
    grid_.emplace(lines_, boxes, kGridWindow);
  }
  return grid_ && grid_->answers();
}

bool LabelRoom::may_be_by_own_line(const Box& label, std::size_t route, bool clear_of_lines) {
  if (!grid_) return true;
  // A point inside the label grown by g lies within g times the root of two
  // of it: another line's there is within kNearerBy of it, which
  // by_own_line refuses, for g below kNearerBy over that root, and meets it
  // grown by kShapeClearance, which blocked refuses, for g below that. A
  // cell wholly inside shares some of the label's area (cells are larger
  // than either growth): a box over the cell overlaps the label.
  double grow = clear_of_lines ? kShapeClearance - kGridSlack : kNearerBy / std::numbers::sqrt2 - kGridSlack;
  Box around{label.x - grow, label.y - grow, label.width + 2 * grow, label.height + 2 * grow};
  if (grid_->may_be_clear(route, around)) return true;
  spend(1);
  return false;
}

std::vector<Point> place_label_stack(LabelRoom& room, std::size_t route, const std::vector<Point>& points,
                                     Point preferred, Point lift, Point side, const std::vector<TextSize>& sizes,
                                     double settle_at, bool backed, bool search_widely) {
  if (sizes.empty()) return {};
  LabelStack stack = stack_labels(sizes);
  double rise = lift.y < 0.0 ? (stack.height - sizes.back().height) / 2 : 0.0;
  Point stack_lift{lift.x, lift.y - rise};
  Point start{preferred.x, preferred.y - rise};
  // A label without a background is read only where its own line keeps
  // off its text too. A crowded label's search stops at the first spot
  // tried past the budget, not at the end of the search: one close search
  // by a line that thousands of others pass near would test as many boxes
  // as the whole budget holds.
  auto off_own_line = [&](const Box& box) { return !room.cut_short() && (backed || !crossed_by(points, box)); };
  std::optional<Point> centre;
  bool own_line = room.looks_by_own_line();
  if (!room.spent() && own_line) {
    centre = clear_label_centre(points, start, stack_lift, side, stack.width, stack.height, [&](const Box& box) {
      return off_own_line(box) && !room.blocked(box, route) && room.by_own_line(box, route, points);
    });
  }
  // A tall stack (thousands of relations between two boxes) has its line to
  // itself and is not searched for closely: each test of a box that tall
  // looks at every text beside it.
  bool searched_closely = sizes.size() <= kDenseStackLabels;
  if (!centre && !room.spent() && searched_closely && own_line) {
    // Only a box within its height of a stretch of its line that no other
    // line shadows can be by its own line: the others are not tested, and
    // a line shadowed end to end (a twin in a bundle) is not searched.
    LabelRoom::OpenStretches open = room.open_stretches(route, points);
    auto near_open = [&](const Box& box) {
      std::size_t tests = 0;
      bool near = open.may_hold(box, points, tests);
      room.spend(tests);
      return near;
    };
    bool some_open = open.whole || !open.boxes.empty();
    // Most spots in a crowded part of the chart hold another line or a box
    // on a grid of what lies where: they are not measured.
    bool gridded = room.grid_ready();
    std::function<bool(const Box&)> possible = [&](const Box& box) {
      return room.may_be_by_own_line(box, route, true);
    };
    // Where lines crowd (there is a grid), the spots the grid lets through
    // lie mostly nearer another line, which the first line found tells,
    // while their test for lines close by looks at every line round them.
    auto clear_by_own_line = [&](const Box& box) {
      if (!off_own_line(box)) return false;
      if (gridded) return room.by_own_line(box, route, points) && !room.blocked(box, route);
      return !room.blocked(box, route) && room.by_own_line(box, route, points);
    };
    auto free_by_own_line = [&](const Box& box) {
      return (!gridded || possible(box)) && near_open(box) && clear_by_own_line(box);
    };
    if (some_open) centre = dense_label_centre(points, stack.width, stack.height, !backed, free_by_own_line);
    if (!centre && some_open && !room.spent() && search_widely) {
      std::size_t cells = 0;
      std::function<bool(const Box&)> filter = near_open;
      centre = wide_label_centre(
          points, stack.width, stack.height, open.whole ? nullptr : &filter, gridded ? &possible : nullptr,
          clear_by_own_line, cells);
      room.spend(cells);
    }
    // Closer to another line than the few pixels kept above, as long as
    // its own line stays the nearer.
    if (!centre && some_open && !room.spent()) {
      centre = dense_label_centre(points, stack.width, stack.height, !backed, [&](const Box& box) {
        return (!gridded || room.may_be_by_own_line(box, route, false)) && near_open(box) && off_own_line(box) &&
               !room.covers_end_text_or_box(box) && room.by_own_line(box, route, points);
      });
    }
  }
  // Where no spot reads as this line's alone, the label keeps off line ends
  // and other lines by its own line or within its height beside it; else it
  // stays by its line, over another line if it must, then over a line end;
  // else it goes beside the line farther out. It never goes on a box or a
  // text placed before.
  auto clear_of_all = [&](const Box& box) { return off_own_line(box) && !room.blocked(box, route); };
  auto clear_of_ends = [&](const Box& box) { return off_own_line(box) && !room.covers_end_text_or_box(box); };
  auto clear_of_texts = [&](const Box& box) { return off_own_line(box) && !room.covers_text_or_box(box); };
  bool clear_of_lines = room.looks_clear_of_lines();
  if (!centre && !room.spent() && clear_of_lines) {
    centre = clear_label_centre(points, start, stack_lift, side, stack.width, stack.height, clear_of_all);
  }
  if (!centre && !room.spent() && clear_of_lines) {
    centre = clear_beside_middle(points, side, stack.width, stack.height, clear_of_all,
                                 static_cast<int>(stack.height / kFarStep));
  }
  if (!centre && !room.spent()) {
    centre = clear_label_centre(points, start, stack_lift, side, stack.width, stack.height, clear_of_ends);
  }
  if (!centre && !room.spent()) {
    centre = clear_label_centre(points, start, stack_lift, side, stack.width, stack.height, clear_of_texts);
  }
  if (!centre && !room.spent()) centre = clear_beside_middle(points, side, stack.width, stack.height, clear_of_texts);
  // The fixed spot: beside the line at `settle_at`.
  if (!centre) centre = beside_route(points, settle_at, side, stack.width, stack.height);
  // The stack is taken whole: one box however many labels it holds.
  room.take(box_around(*centre, stack.width, stack.height));
  std::vector<Point> centres;
  centres.reserve(sizes.size());
  for (const auto& offset : stack.offsets) centres.push_back({centre->x + offset.x, centre->y + offset.y});
  return centres;
}

std::vector<Point> place_label_by_drop(LabelRoom& room, std::size_t route, const std::vector<Point>& route_points,
                                       bool at_end, const std::vector<Point>& drawn, Point side,
                                       const std::vector<TextSize>& sizes, double end_room) {
  if (sizes.empty() || route_points.size() < 3) return {};
  Point end = at_end ? route_points.back() : route_points.front();
  Point top = at_end ? route_points[route_points.size() - 2] : route_points[1];
  double length = std::hypot(end.x - top.x, end.y - top.y);
  if (length < kTiny) return {};
  Point down{(end.x - top.x) / length, (end.y - top.y) / length};
  Point right{down.y, -down.x};
  Point towards = side.x != 0.0 || side.y != 0.0 ? side : right;
  LabelStack stack = stack_labels(sizes);
  // How far the stack reaches from its centre across the drop and along it.
  double reach = std::abs(down.y) * stack.width / 2 + std::abs(down.x) * stack.height / 2 + kDropLabelGap;
  double extent = std::abs(down.y) * stack.height / 2 + std::abs(down.x) * stack.width / 2;
  double highest = kDropTopClearance + extent;
  double lowest = length - end_room - extent;
  if (lowest < highest) return {};
  auto spot = [&](double along, Point to) {
    return Point{top.x + down.x * along + to.x * reach, top.y + down.y * along + to.y * reach};
  };
  bool upper = towards.x * right.x + towards.y * right.y < 0.0;
  Point fixed = spot(upper ? highest : lowest, towards);
  std::optional<Point> centre;
  if (!room.spent()) {
    auto takes = [&](Point c) {
      Box box = box_around(c, stack.width, stack.height);
      return !room.blocked(box, route) && room.by_own_line(box, route, drawn);
    };
    if (takes(fixed)) centre = fixed;
    for (Point to : {towards, Point{-towards.x, -towards.y}}) {
      for (double along = highest; !centre && along <= lowest + kTiny; along += kDenseStep) {
        if (takes(spot(along, to))) centre = spot(along, to);
      }
    }
    // Where the layout left no room by the drop (more lines of a pair than
    // the box's side parts far enough), the search along the whole line.
    if (!centre) return {};
  }
  if (!centre) centre = fixed;
  room.take(box_around(*centre, stack.width, stack.height));
  std::vector<Point> centres;
  for (const auto& offset : stack.offsets) centres.push_back({centre->x + offset.x, centre->y + offset.y});
  return centres;
}

}  // namespace skedra
