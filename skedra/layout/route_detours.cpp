#include "skedra/layout/route_detours.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "skedra/layout/spatial_index.h"

namespace skedra {

namespace {

// A line this near a box's border, or nearer, only grazes it.
constexpr double kGraze = 0.5;
// Detours one route may take, each round one box: enough for a line that
// nesting stretched over a few bands of boxes.
constexpr std::size_t kMostDetours = 8;
// A route with lines bowed beside it goes round a box it passes this near
// (or nearer), and keeps all its room from the boxes it goes round.
constexpr double kNearRoom = 4.0;

struct Rect {
  double left;
  double top;
  double right;
  double bottom;
};

// Where the segment from a to b first meets the rectangle, as a share of
// its length; none where it misses it.
std::optional<double> entry(Point a, Point b, const Rect& r) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.left, r.right - a.x, a.y - r.top, r.bottom - a.y};
  double t0 = 0.0;
  double t1 = 1.0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return std::nullopt;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return std::nullopt;
  }
  return t0;
}

double length(const std::vector<Point>& points) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  }
  return total;
}

// The boxes, each a little inside its border, filed by place.
class Obstacles {
 public:
  explicit Obstacles(const OrderedMap<std::string, NodeLayout>& boxes) : index_(1.0) {
    double sides = 0.0;
    for (const auto& [id, box] : boxes) {
      if (box.width <= 2 * kGraze || box.height <= 2 * kGraze) continue;
      ids_.push_back(&id);
      rects_.push_back({box.x + kGraze, box.y + kGraze, box.x + box.width - kGraze, box.y + box.height - kGraze});
      sides += std::max(box.width, box.height);
    }
    cell_ = SpatialIndex::suggested_cell(sides, rects_.size());
    index_ = SpatialIndex(cell_);
    for (const auto& r : rects_) index_.add_box(r.left, r.top, r.right, r.bottom);
  }

  // The box grown by `room` on every side.
  Rect grown(std::size_t k, double room) const {
    const Rect& r = rects_[k];
    return {r.left - room, r.top - room, r.right + room, r.bottom + room};
  }

  // Calls visit(box, t) for the boxes other than the route's ends that the
  // leg from a to b passes through, grown by `room`, `t` where it enters
  // them; the leg is asked about a cell's length at a time, so that a long
  // slanting leg costs by its length rather than the area it spans. Stops
  // where visit says so.
  template <typename Visit>
  void through(Point a, Point b, const EdgeLayout& route, double room, Visit visit) const {
    const double span = std::hypot(b.x - a.x, b.y - a.y);
    const auto pieces = static_cast<std::size_t>(std::clamp(std::ceil(span / cell_), 1.0, 1e7));
    for (std::size_t i = 0; i < pieces; ++i) {
      const double s = static_cast<double>(i) / static_cast<double>(pieces);
      const double e = static_cast<double>(i + 1) / static_cast<double>(pieces);
      const Point from{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s};
      const Point to{a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e};
      bool stop = false;
      index_.near(std::min(from.x, to.x) - room, std::min(from.y, to.y) - room, std::max(from.x, to.x) + room,
                  std::max(from.y, to.y) + room,
                  [&](std::size_t k) {
                    if (stop) return;
                    const std::string& id = *ids_[k];
                    if (id == route.source || id == route.target) return;
                    if (auto t = entry(a, b, grown(k, room))) stop = !visit(k, *t);
                  });
      if (stop) return;
    }
  }

  // The first box, grown by `room`, the leg passes through, and where it
  // enters it.
  std::optional<std::pair<std::size_t, double>> first(Point a, Point b, const EdgeLayout& route,
                                                       double room) const {
    std::optional<std::pair<std::size_t, double>> best;
    through(a, b, route, room, [&](std::size_t k, double t) {
      if (!best || t < best->second) best = {k, t};
      return true;
    });
    return best;
  }

  // Whether the point stands in a box other than the route's ends, or on
  // its border.
  bool inside(Point p, const EdgeLayout& route) const {
    bool found = false;
    index_.near(p.x, p.y, p.x, p.y, [&](std::size_t k) {
      const Rect& r = rects_[k];
      const std::string& id = *ids_[k];
      if (found || id == route.source || id == route.target) return;
      found = p.x > r.left - kGraze && p.x < r.right + kGraze && p.y > r.top - kGraze && p.y < r.bottom + kGraze;
    });
    return found;
  }

  // How many boxes, grown by `room`, the legs pass through (a box counted
  // once per leg).
  std::size_t crossed(const std::vector<Point>& points, const EdgeLayout& route, double room) const {
    std::size_t count = 0;
    std::vector<std::size_t> seen;
    for (std::size_t i = 1; i < points.size(); ++i) {
      seen.clear();
      through(points[i - 1], points[i], route, room, [&](std::size_t k, double) {
        if (std::find(seen.begin(), seen.end(), k) == seen.end()) seen.push_back(k);
        return true;
      });
      count += seen.size();
    }
    return count;
  }

 private:
  SpatialIndex index_;
  double cell_ = 1.0;
  std::vector<const std::string*> ids_;
  std::vector<Rect> rects_;
};

// The two ways round box `r` for the leg from a to b: beside it (a leg
// running more along y than x) or above and below it, each by two bends
// kDetourMargin off the box's corners, in the order the leg meets them.
std::vector<std::vector<Point>> ways_round(Point a, Point b, const Rect& r) {
  const Rect o{r.left - kGraze - kDetourMargin, r.top - kGraze - kDetourMargin, r.right + kGraze + kDetourMargin,
               r.bottom + kGraze + kDetourMargin};
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  std::vector<std::vector<Point>> ways;
  if (std::abs(dy) >= std::abs(dx)) {
    for (double x : {o.left, o.right}) {
      ways.push_back({{x, dy > 0 ? o.top : o.bottom}, {x, dy > 0 ? o.bottom : o.top}});
    }
  } else {
    for (double y : {o.top, o.bottom}) {
      ways.push_back({{dx > 0 ? o.left : o.right, y}, {dx > 0 ? o.right : o.left, y}});
    }
  }
  return ways;
}

// The route taken round the first box it passes through; none where it
// passes none.
std::optional<std::vector<Point>> detour_first(const std::vector<Point>& points, const EdgeLayout& route,
                                   const Obstacles& obstacles, double room) {
  for (std::size_t i = 1; i < points.size(); ++i) {
    auto hit = obstacles.first(points[i - 1], points[i], route, std::min(room, kNearRoom));
    if (!hit) continue;
    std::optional<std::vector<Point>> best;
    std::size_t best_crossed = 0;
    double best_length = 0.0;
    for (const auto& way : ways_round(points[i - 1], points[i], obstacles.grown(hit->first, room))) {
      std::vector<Point> legs{points[i - 1]};
      legs.insert(legs.end(), way.begin(), way.end());
      legs.push_back(points[i]);
      const std::size_t crossed = obstacles.crossed(legs, route, room);
      const double long_by = length(legs);
      if (!best || crossed < best_crossed || (crossed == best_crossed && long_by < best_length)) {
        std::vector<Point> changed(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(i));
        changed.insert(changed.end(), way.begin(), way.end());
        changed.insert(changed.end(), points.begin() + static_cast<std::ptrdiff_t>(i), points.end());
        best = std::move(changed);
        best_crossed = crossed;
        best_length = long_by;
      }
    }
    return best;
  }
  return std::nullopt;
}

// The route without the bends of detours that a straight leg past them
// can do without: going round one box may lead into the next and back, and
// the bends of both then zigzag. The layout's own bends stay.
std::vector<Point> pulled_straight(const std::vector<Point>& points, const std::vector<Point>& own,
                                   const EdgeLayout& route, const Obstacles& obstacles, double room) {
  auto is_own = [&](Point p) {
    return std::any_of(own.begin(), own.end(), [&](Point q) { return q.x == p.x && q.y == p.y; });
  };
  std::vector<Point> out{points.front()};
  std::size_t at = 0;
  while (at + 1 < points.size()) {
    std::size_t next = at + 1;
    for (std::size_t far = at + 2; far < points.size(); ++far) {
      if (is_own(points[far - 1])) break;
      if (!obstacles.first(points[at], points[far], route, room)) next = far;
    }
    out.push_back(points[next]);
    at = next;
  }
  return out;
}

}  // namespace

void detour_round_boxes(std::vector<EdgeLayout>& edges, const OrderedMap<std::string, NodeLayout>& boxes,
                        const std::function<double(const EdgeLayout&)>& room) {
  if (boxes.size() < 3) return;
  const Obstacles obstacles(boxes);
  for (auto& edge : edges) {
    if (edge.source == edge.target || edge.points.size() < 2) continue;
    const double room_beside = room ? room(edge) : 0.0;
    // A bend that nesting left standing in a box is no way round it.
    std::vector<Point> points{edge.points.front()};
    for (std::size_t i = 1; i + 1 < edge.points.size(); ++i) {
      if (!obstacles.inside(edge.points[i], edge)) points.push_back(edge.points[i]);
    }
    points.push_back(edge.points.back());
    bool clear = false;
    for (std::size_t detours = 0; detours < kMostDetours; ++detours) {
      auto detour = detour_first(points, edge, obstacles, room_beside);
      if (!detour) {
        clear = true;
        break;
      }
      points = std::move(*detour);
    }
    if (!clear) continue;
    if (points.size() != edge.points.size()) {
      points = pulled_straight(points, edge.points, edge, obstacles, room_beside);
    }
    edge.points = std::move(points);
  }
}

}  // namespace skedra
