#include "skedra/render/label_clearance.h"

#include <algorithm>
#include <cmath>

namespace skedra {
namespace {

constexpr double kEndMargin = 3.0;
// Where on the route a label may sit, as fractions of its length, best first.
constexpr double kAlongRoute[] = {0.5, 0.42, 0.58, 0.34, 0.66};
constexpr double kBesideStep = 4.0;
constexpr int kBesideSteps = 16;
constexpr double kTiny = 0.000001;

// The unit direction of the route where it passes the fraction `at` of its
// length; (0, 1) for a route without length.
Point direction_at(const std::vector<Point>& points, double at) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  }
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
  for (double at : kAlongRoute) {
    Point on_route = point_along_polyline(points, at);
    Point centre{on_route.x + lift.x, on_route.y + lift.y};
    if (clear(centre)) return centre;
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

}  // namespace skedra
