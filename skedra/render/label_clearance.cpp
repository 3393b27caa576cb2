#include "skedra/render/label_clearance.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace skedra {
namespace {

constexpr double kEndMargin = 3.0;
// Where on the route a label may sit, as fractions of its length, best first.
constexpr double kAlongRoute[] = {0.5, 0.42, 0.58, 0.34, 0.66, 0.26, 0.74};
constexpr double kBesideStep = 4.0;
// Far enough to pass beside the widest boxes of a layer.
constexpr int kBesideSteps = 64;
constexpr double kShapeClearance = 3.0;
constexpr double kTextClearance = 4.0;
constexpr double kStackGap = kTextClearance;
// A line is indexed in pieces about this long, in all at most about so many.
constexpr double kLinePiece = 32.0;
constexpr double kMaxLinePieces = 50'000;
// Box tests one room may spend on searching (a few tens of milliseconds).
constexpr std::size_t kTestBudget = 5'000'000;
constexpr double kTiny = 0.000001;

double polyline_length(const std::vector<Point>& points) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  }
  return total;
}

// The unit direction of the route where it passes the fraction `at` of its
// length; (0, 1) for a route without length.
Point direction_at(const std::vector<Point>& points, double at) {
  double total = polyline_length(points);
  double walked = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    double dx = points[i].x - points[i - 1].x;
    double dy = points[i].y - points[i - 1].y;
    double length = std::hypot(dx, dy);
    if (length > kTiny && walked + length >= total * at) return {dx / length, dy / length};
    walked += length;
  }
  return {0.0, 1.0};
}

// Lines that share a route share their end zones and texts: each distinct
// box is kept once, so that a thousand relations between two boxes do not
// pile a thousand copies into one cell.
std::vector<Box> room_obstacles(const std::vector<Box>& end_zones, const std::vector<Box>& shapes,
                                const std::vector<Box>& texts) {
  std::set<std::tuple<double, double, double, double>> seen;
  std::vector<Box> out;
  auto add = [&](const Box& box) {
    if (seen.insert({box.x, box.y, box.width, box.height}).second) out.push_back(box);
  };
  for (const auto& box : end_zones) add(box);
  for (const auto& box : shapes) add(grown(box, kShapeClearance));
  for (const auto& box : texts) add(grown(box, kTextClearance));
  return out;
}

BoxIndex indexed(const std::vector<Box>& boxes) { return BoxIndex(boxes, BoxIndex::suggested_cell(boxes)); }

// However long the lines, they are kept in a bounded number of pieces.
double piece_length_for(const std::vector<const std::vector<Point>*>& lines) {
  double total = 0.0;
  for (const auto* line : lines) total += polyline_length(*line);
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

Point clear_label_centre(const std::vector<Point>& points, Point preferred, Point lift, double width,
                         double height, const std::function<bool(const Box&)>& blocked) {
  auto clear = [&](Point centre) { return !blocked(box_around(centre, width, height)); };
  if (points.size() < 2 || clear(preferred)) return preferred;
  // A lifted label reads as well on the other side of its line.
  bool lifted = lift.x != 0.0 || lift.y != 0.0;
  for (double at : kAlongRoute) {
    Point on_route = point_along_polyline(points, at);
    Point centre{on_route.x + lift.x, on_route.y + lift.y};
    if (clear(centre)) return centre;
    Point mirrored{on_route.x - lift.x, on_route.y - lift.y};
    if (lifted && clear(mirrored)) return mirrored;
  }
  Point middle = point_along_polyline(points, 0.5);
  Point along = direction_at(points, 0.5);
  Point side_of{along.y, -along.x};
  // How far the box reaches from its centre towards either side.
  double reach = std::abs(side_of.x) * width / 2 + std::abs(side_of.y) * height / 2;
  for (int step = 1; step <= kBesideSteps; ++step) {
    double distance = reach + kBesideStep * step;
    for (double side : {1.0, -1.0}) {
      Point centre{middle.x + side_of.x * distance * side, middle.y + side_of.y * distance * side};
      if (clear(centre)) return centre;
    }
  }
  return preferred;
}

LabelRoom::LabelRoom(const std::vector<Box>& end_zones, const std::vector<Box>& shapes,
                     const std::vector<Box>& texts, const std::vector<const std::vector<Point>*>& lines)
    : taken_(indexed(room_obstacles(end_zones, shapes, texts))),
      piece_length_(piece_length_for(lines)),
      line_index_({}, piece_length_),
      tests_at_start_(BoxIndex::tests_on_this_thread()) {
  for (std::size_t i = 0; i < lines.size(); ++i) add_line(*lines[i], i);
}

void LabelRoom::add_line(const std::vector<Point>& points, std::size_t route) {
  for (std::size_t i = 1; i < points.size(); ++i) {
    Point a = points[i - 1];
    Point b = points[i];
    double length = std::hypot(b.x - a.x, b.y - a.y);
    auto count = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(length / piece_length_)));
    for (std::size_t k = 0; k < count; ++k) {
      double t0 = static_cast<double>(k) / static_cast<double>(count);
      double t1 = static_cast<double>(k + 1) / static_cast<double>(count);
      Point from{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
      Point to{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1};
      Box around{std::min(from.x, to.x), std::min(from.y, to.y), std::abs(to.x - from.x), std::abs(to.y - from.y)};
      line_index_.add(grown(around, kShapeClearance));
      pieces_.push_back({from, to, route});
    }
  }
}

bool LabelRoom::blocked(const Box& label, std::size_t route) const {
  if (taken_.first_overlap(label, std::nullopt)) return true;
  Box near = grown(label, kShapeClearance);
  return line_index_.any_overlap(near, [&](std::size_t k) {
    const LinePiece& piece = pieces_[k];
    return piece.route != route && segment_meets_box(piece.from, piece.to, near);
  });
}

bool LabelRoom::spent() const { return BoxIndex::tests_on_this_thread() - tests_at_start_ > kTestBudget; }

void LabelRoom::take(const Box& label) { taken_.add(grown(label, kTextClearance)); }

std::vector<Point> place_label_stack(LabelRoom& room, std::size_t route, const std::vector<Point>& points,
                                     Point preferred, Point lift, const std::vector<TextSize>& sizes) {
  if (sizes.empty()) return {};
  LabelStack stack = stack_labels(sizes);
  double rise = lift.y < 0.0 ? (stack.height - sizes.back().height) / 2 : 0.0;
  Point stack_lift{lift.x, lift.y - rise};
  Point centre{preferred.x, preferred.y - rise};
  if (!room.spent()) {
    centre = clear_label_centre(points, centre, stack_lift, stack.width, stack.height,
                                [&](const Box& box) { return room.blocked(box, route); });
  }
  // The stack is taken whole: one box however many labels it holds.
  room.take(box_around(centre, stack.width, stack.height));
  std::vector<Point> centres;
  centres.reserve(sizes.size());
  for (const auto& offset : stack.offsets) centres.push_back({centre.x + offset.x, centre.y + offset.y});
  return centres;
}

}  // namespace skedra
