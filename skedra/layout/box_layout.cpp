#include "skedra/layout/box_layout.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "skedra/layout/layout_diagram.h"

namespace skedra {

namespace {

constexpr double kCentreTolerance = 0.01;
// How far a bend moved out of a box's way passes beside it.
constexpr double kBendGap = 12.0;
// Routes are cleared of the boxes their legs cut again while a pass still
// turns a bend into a run, this often at most.
constexpr int kClearingPasses = 4;
// How far from its corner a loop leaves and comes back: short of the side
// middles where other lines meet the box.
constexpr double kLoopInset = 16.0;

// The boxes of one layer: the band they fill across the direction of the
// layout and their extents along it, sorted.
struct LayerBand {
  double near = 0.0;
  double far = 0.0;
  std::vector<std::pair<double, double>> spans;
  // The boxes themselves (left, right, near, far), sorted by left.
  std::vector<std::array<double, 4>> boxes;
};

// Layers are found by their shared centre line; the engine centres every
// slot of a layer on it, route points of the layer included. Frames that
// step apart along the flow move their members by a fraction of a pixel,
// so centres this near count as one layer's (layers stand a gap apart).
double layer_key(double centre) { return std::round(centre * 100.0) / 100.0; }
constexpr double kSameLayer = 1.0;

// The band whose centre line is within kSameLayer of `centre`, if any.
template <typename Bands>
auto band_near(Bands& bands, double centre) {
  auto found = bands.lower_bound(layer_key(centre) - kSameLayer);
  return found != bands.end() && found->first <= layer_key(centre) + kSameLayer ? found : bands.end();
}

// Points and boxes turned so that layers run across x, whatever the
// direction: the routing below reads one orientation only.
Point turned(Point p, bool horizontal) { return horizontal ? Point{p.y, p.x} : p; }

std::map<double, LayerBand> layer_bands(const OrderedMap<std::string, NodeLayout>& boxes, bool horizontal) {
  std::map<double, LayerBand> bands;
  for (const auto& [id, box] : boxes) {
    Point origin = turned({box.x, box.y}, horizontal);
    Point size = turned({box.width, box.height}, horizontal);
    auto it = band_near(bands, origin.y + size.y / 2);
    const bool fresh = it == bands.end();
    if (fresh) it = bands.try_emplace(layer_key(origin.y + size.y / 2)).first;
    LayerBand& band = it->second;
    band.near = fresh ? origin.y : std::min(band.near, origin.y);
    band.far = fresh ? origin.y + size.y : std::max(band.far, origin.y + size.y);
    band.spans.push_back({origin.x, origin.x + size.x});
    band.boxes.push_back({origin.x, origin.x + size.x, origin.y, origin.y + size.y});
  }
  for (auto& [key, band] : bands) {
    std::sort(band.spans.begin(), band.spans.end());
    std::sort(band.boxes.begin(), band.boxes.end());
  }
  return bands;
}

// True when a box of the band lies strictly between a and b across it.
bool band_blocks(const LayerBand& band, double a, double b) {
  auto [low, high] = std::minmax(a, b);
  auto first = std::lower_bound(band.spans.begin(), band.spans.end(), low,
                                [](const std::pair<double, double>& span, double x) { return span.second <= x; });
  return first != band.spans.end() && first->first < high;
}

// A bend of a route between layers sits on the middle line of the layer it
// crosses. Where the straight leg into or out of it would cut a corner of a
// box of that layer, the bend becomes a run through the layer's whole band,
// so that both legs stay in the gaps between layers.
std::vector<Point> keep_bends_clear(const std::vector<Point>& route, const std::map<double, LayerBand>& bands,
                                    bool horizontal) {
  if (route.size() < 3) return route;
  std::vector<Point> points;
  for (const auto& p : route) points.push_back(turned(p, horizontal));
  // A box lined up under its parent may stand where the engine put a bend:
  // the bend moves out beside the box, to the nearer side. All bends move
  // before any leg is judged, as a leg runs to the next bend's new place.
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    Point& p = points[i];
    auto found = band_near(bands, p.y);
    if (found == bands.end()) continue;
    const LayerBand& band = found->second;
    auto standing = std::lower_bound(band.spans.begin(), band.spans.end(), p.x,
                                     [](const std::pair<double, double>& span, double x) { return span.second <= x; });
    if (standing != band.spans.end() && standing->first < p.x) {
      p.x = p.x - standing->first < standing->second - p.x ? standing->first - kBendGap : standing->second + kBendGap;
    }
  }
  std::vector<Point> out{points.front()};
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    Point p = points[i];
    auto found = band_near(bands, p.y);
    if (found == bands.end()) {
      out.push_back(p);
      continue;
    }
    const LayerBand& band = found->second;
    // Where a leg from q crosses into the band, and whether a box is between
    // there and the bend.
    auto leg_blocked = [&](const Point& q) {
      if (q.y >= band.near && q.y <= band.far) return false;
      double edge = q.y < band.near ? band.near : band.far;
      double t = (edge - q.y) / (p.y - q.y);
      return band_blocks(band, q.x + (p.x - q.x) * t, p.x);
    };
    const Point& before = out.back();
    const Point& after = points[i + 1];
    if (!leg_blocked(before) && !leg_blocked(after)) {
      out.push_back(p);
      continue;
    }
    double entry = before.y < p.y ? band.near : band.far;
    double exit = after.y < p.y ? band.near : band.far;
    out.push_back({p.x, entry});
    if (exit != entry) out.push_back({p.x, exit});
  }
  out.push_back(points.back());
  for (auto& p : out) p = turned(p, horizontal);
  return out;
}

// Whether the segment from a to b passes through a box of the band other
// than the one that holds `own` on its outline, or so near its corner that
// the curve drawn through the route's points may cut it.
bool band_box_in_the_way(const LayerBand& band, Point a, Point b, Point own) {
  constexpr double kInset = 0.5;
  constexpr double kClearance = 1.5;
  auto [low, high] = std::minmax(a.x, b.x);
  // Boxes of a layer do not overlap, so few lie under a short leg.
  auto first = std::lower_bound(band.boxes.begin(), band.boxes.end(), low - kClearance,
                                [](const std::array<double, 4>& box, double x) { return box[1] <= x; });
  for (auto it = first; it != band.boxes.end() && (*it)[0] - kClearance < high; ++it) {
    const auto& [left, right, near, far] = *it;
    if (own.x >= left - kInset && own.x <= right + kInset && own.y >= near - kInset && own.y <= far + kInset) continue;
    // Liang-Barsky against the box grown by the clearance.
    double t0 = 0.0, t1 = 1.0, dx = b.x - a.x, dy = b.y - a.y;
    bool meets = true;
    for (auto [p, q] : {std::pair{-dx, a.x - (left - kClearance)}, {dx, right + kClearance - a.x},
                        {-dy, a.y - (near - kClearance)}, {dy, far + kClearance - a.y}}) {
      if (p == 0.0) {
        if (q < 0.0) meets = false;
        continue;
      }
      double t = q / p;
      if (p < 0.0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
    if (meets && t0 < t1) return true;
  }
  return false;
}

// A slanted leg from a box's side cuts the corner of a taller neighbour in
// the same layer (a fan of lines from one box to a row of boxes of different
// heights): such a leg first runs straight out of the layer's band, in the
// box's own column, and slants only in the gap between the layers. Both
// ends are looked at.
std::vector<Point> keep_ends_clear(const std::vector<Point>& route, const std::map<double, LayerBand>& bands,
                                   bool horizontal) {
  if (route.size() < 2) return route;
  std::vector<Point> points;
  for (const auto& p : route) points.push_back(turned(p, horizontal));
  // Where the end goes and the point where its leg leaves the band, for a
  // leg that would cut a neighbour. An end on a box's flank moves to the
  // middle of the side facing the leg's way out.
  struct Stub {
    Point end;
    Point leaving;
  };
  auto stub = [&](const Point& end, const Point& next) -> std::optional<Stub> {
    // Bands do not overlap: the one holding the end has its middle line next
    // to the end on one side or the other.
    auto above = bands.lower_bound(end.y);
    std::vector<const LayerBand*> near;
    if (above != bands.end()) near.push_back(&above->second);
    if (above != bands.begin()) near.push_back(&std::prev(above)->second);
    for (const LayerBand* holding : near) {
      const LayerBand& band = *holding;
      if (end.y < band.near - 0.5 || end.y > band.far + 0.5) continue;
      if (next.y >= band.near && next.y <= band.far) continue;
      double edge = next.y > end.y ? band.far : band.near;
      if (std::abs(edge - end.y) < 1e-9) return std::nullopt;
      double t = (edge - end.y) / (next.y - end.y);
      Point leaving{end.x + (next.x - end.x) * t, edge};
      if (!band_box_in_the_way(band, end, leaving, end)) return std::nullopt;
      // The end's own box, found by its place along the band.
      auto own = std::lower_bound(band.boxes.begin(), band.boxes.end(), end.x - 0.5,
                                  [](const std::array<double, 4>& box, double x) { return box[1] < x; });
      for (; own != band.boxes.end() && (*own)[0] <= end.x + 0.5; ++own) {
        const auto& [left, right, box_near, box_far] = *own;
        if (end.y < box_near - 0.5 || end.y > box_far + 0.5) continue;
        Point moved{(left + right) / 2, next.y > end.y ? box_far : box_near};
        return Stub{moved, {moved.x, edge}};
      }
      return Stub{end, {end.x, edge}};
    }
    return std::nullopt;
  };
  // A straight line turns with either end moved: its other end is looked
  // at from where the moved one leaves its band.
  bool straight = points.size() == 2;
  std::optional<Stub> first = stub(points.front(), points[1]);
  std::optional<Stub> last = stub(points.back(), straight && first ? first->leaving : points[points.size() - 2]);
  if (straight && last && !first) first = stub(points.front(), last->leaving);
  if (!first && !last) return route;
  std::vector<Point> out{first ? first->end : points.front()};
  if (first && first->leaving != first->end) out.push_back(first->leaving);
  out.insert(out.end(), points.begin() + 1, points.end() - 1);
  if (last && last->leaving != last->end) out.push_back(last->leaving);
  out.push_back(last ? last->end : points.back());
  for (auto& p : out) p = turned(p, horizontal);
  return out;
}

// A line of a fan may end in a drop when the next line out passes its far
// box this near, square to the box's side: a label's height and this much;
// in a fan reaching so many boxes on one side of its hub, that for every
// relation but one of the most that join one pair of boxes (they bow apart
// there, each with its label). A few boxes leave their lines room enough.
constexpr double kFanLabelClearance = 8.0;
constexpr std::size_t kWideFanBoxes = 4;
// Labels beside the drops of neighbouring boxes stand side by side where
// the boxes leave room for both with this much to spare; else in two rows.
constexpr double kDropLabelsApart = 8.0;
// A label beside a drop keeps off the end figure below it by this much.
constexpr double kDropEndGap = 2.0;

// Where the polyline passes across `x` (turned coordinates), none where it
// does not reach it.
std::optional<double> height_at(const std::vector<Point>& points, double x) {
  for (std::size_t i = 1; i < points.size(); ++i) {
    auto [low, high] = std::minmax(points[i - 1].x, points[i].x);
    if (x < low || x > high) continue;
    double run = points[i].x - points[i - 1].x;
    if (std::abs(run) < 1e-9) return points[i - 1].y;
    return points[i - 1].y + (points[i].y - points[i - 1].y) * (x - points[i - 1].x) / run;
  }
  return std::nullopt;
}

// A line between two neighbouring layers, seen from one of its ends (the
// hub of a fan): its route turned, the far box and where the middle of the
// far box's side towards the hub is.
struct FanLine {
  std::size_t edge = 0;
  bool far_is_target = true;
  std::vector<Point> points;  // turned, from the hub's end
  Point far;                  // turned: the middle of the far box's near side
};

// Whether, on one side of a fan (its lines from the hub outwards), the
// next line out passes some line's far box within `need`, or `wide_need`
// where that side reaches kWideFanBoxes boxes or more.
bool runs_flat(const std::vector<const FanLine*>& outwards, double need, double wide_need) {
  // Lines to one box (both ways between the two) are not each other's next.
  std::size_t next = 0;
  std::size_t boxes = 0;
  for (std::size_t k = 0; k < outwards.size(); ++k) {
    if (k == 0 || std::abs(outwards[k]->far.x - outwards[k - 1]->far.x) >= 1e-9) ++boxes;
  }
  if (boxes >= kWideFanBoxes) need = wide_need;
  for (std::size_t k = 0; k < outwards.size(); ++k) {
    next = std::max(next, k + 1);
    while (next < outwards.size() && std::abs(outwards[next]->far.x - outwards[k]->far.x) < 1e-9) ++next;
    if (next == outwards.size()) return false;
    std::optional<double> height = height_at(outwards[next]->points, outwards[k]->far.x);
    if (height && std::abs(outwards[k]->far.y - *height) < need) return true;
  }
  return false;
}

// Which end of a line drops: the line as its fan sees it, and the gap it
// crosses, numbered by the layer before it.
struct Drop {
  const FanLine* line;
  std::size_t gap;
  bool down;
};

// The layers of a layout, in order across them.
class Layers {
 public:
  Layers(const OrderedMap<std::string, NodeLayout>& boxes, bool horizontal)
      : horizontal_(horizontal), bands_(layer_bands(boxes, horizontal)) {
    for (const auto& [key, band] : bands_) {
      keys_.push_back(key);
      in_order_.push_back(&band);
    }
  }
  std::size_t size() const { return keys_.size(); }
  std::size_t of(const NodeLayout& box) const {
    Point centre = turned({box.x + box.width / 2, box.y + box.height / 2}, horizontal_);
    return static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), layer_key(centre.y) - kSameLayer) -
                                    keys_.begin());
  }
  const LayerBand& band(std::size_t layer) const { return *in_order_[layer]; }

 private:
  bool horizontal_;
  std::map<double, LayerBand> bands_;
  std::vector<double> keys_;
  std::vector<const LayerBand*> in_order_;
};

// The lines between neighbouring layers, by the box at either end and the
// way to the far layer (true: onwards): each is in the fan of both its ends.
std::map<std::pair<std::string, bool>, std::vector<FanLine>> fans_of(const LayoutResult& layout, const Layers& layers,
                                                                     bool horizontal) {
  std::map<std::pair<std::string, bool>, std::vector<FanLine>> fans;
  auto frame = [&](const std::string& id) { return layout.subgraphs && layout.subgraphs->find(id) != nullptr; };
  for (std::size_t e = 0; e < layout.edges.size(); ++e) {
    const EdgeLayout& edge = layout.edges[e];
    if (edge.source == edge.target || edge.points.size() < 2 || frame(edge.source) || frame(edge.target)) continue;
    const NodeLayout* source = layout.nodes.find(edge.source);
    const NodeLayout* target = layout.nodes.find(edge.target);
    if (source == nullptr || target == nullptr) continue;
    std::size_t a = layers.of(*source);
    std::size_t b = layers.of(*target);
    if (a + 1 != b && b + 1 != a) continue;
    for (bool far_is_target : {true, false}) {
      const NodeLayout& far = far_is_target ? *target : *source;
      const std::string& hub = far_is_target ? edge.source : edge.target;
      bool down = (far_is_target ? b : a) > (far_is_target ? a : b);
      Point origin = turned({far.x, far.y}, horizontal);
      Point size = turned({far.width, far.height}, horizontal);
      FanLine line{e, far_is_target, {}, {origin.x + size.x / 2, down ? origin.y : origin.y + size.y}};
      for (const auto& p : edge.points) line.points.push_back(turned(p, horizontal));
      if (!far_is_target) std::reverse(line.points.begin(), line.points.end());
      fans[{hub, down}].push_back(std::move(line));
    }
  }
  return fans;
}

// Every line of every fan that runs flat on either side of its hub, by its
// edge.
std::map<std::size_t, Drop> dropping_lines(const std::map<std::pair<std::string, bool>, std::vector<FanLine>>& fans,
                                           const LayoutResult& layout, const Layers& layers, bool horizontal,
                                           double need, double wide_need) {
  std::map<std::size_t, Drop> dropped;
  for (const auto& [key, lines] : fans) {
    if (lines.size() < 2) continue;
    const NodeLayout& hub = *layout.nodes.find(key.first);
    double middle = turned({hub.x + hub.width / 2, hub.y + hub.height / 2}, horizontal).x;
    std::vector<const FanLine*> right, left;
    for (const auto& line : lines) {
      if (line.far.x > middle) right.push_back(&line);
      if (line.far.x < middle) left.push_back(&line);
    }
    std::sort(right.begin(), right.end(), [](const FanLine* p, const FanLine* q) { return p->far.x < q->far.x; });
    std::sort(left.begin(), left.end(), [](const FanLine* p, const FanLine* q) { return p->far.x > q->far.x; });
    if (!runs_flat(right, need, wide_need) && !runs_flat(left, need, wide_need)) continue;
    std::size_t hub_layer = layers.of(hub);
    std::size_t gap = key.second ? hub_layer : hub_layer - 1;
    // A line in the fans of both its ends drops at one end only.
    for (const auto& line : lines) dropped.try_emplace(line.edge, Drop{&line, gap, key.second});
  }
  return dropped;
}

// How far each gap opens: one row of labels beside the drops, or two where
// the far boxes stand too close for their labels side by side.
std::map<std::size_t, double> gap_drops(const std::map<std::size_t, Drop>& dropped, const DropRoom& room) {
  // The far boxes of each gap by their place across, with their lines.
  std::map<std::size_t, std::map<double, std::size_t>> far_boxes;
  for (const auto& [e, drop] : dropped) ++far_boxes[drop.gap][drop.line->far.x];
  // How far the drops of a box's lines reach either way from its middle.
  auto half_width = [&](std::size_t lines) {
    double spacing = lines > 2 ? std::max(kDropSpacing, room.label.width + 2 * kDropLabelGap + kDropInnerRoom)
                               : kDropSpacing;
    return static_cast<double>(lines - 1) / 2 * spacing;
  };
  std::map<std::size_t, double> drops;
  for (const auto& [gap, boxes] : far_boxes) {
    bool two_rows = false;
    for (auto it = boxes.begin(); it != boxes.end() && std::next(it) != boxes.end(); ++it) {
      auto next = std::next(it);
      double beside_both = 2 * (room.label.width + kDropLabelGap) + kDropLabelsApart + half_width(it->second) +
                           half_width(next->second);
      two_rows = two_rows || next->first - it->first < beside_both;
    }
    double rows = two_rows ? 2.0 : 1.0;
    drops[gap] = kDropTopClearance + rows * room.label.height + (rows - 1) * kDropRowGap + room.end + kDropEndGap;
  }
  return drops;
}

// Everything past an opened gap moves on by its drop, what lies within the
// gap by its share of it, so that a straight leg across the gap stays
// straight and a frame round the gap grows by it. Loops move with their
// boxes. Gives how far each box moved.
std::unordered_map<std::string, double> open_gaps(LayoutResult& layout, const Layers& layers,
                                                  const std::map<std::size_t, double>& drops, bool horizontal) {
  struct Opening {
    double from;
    double to;
    double drop;
  };
  std::vector<Opening> openings;
  double total = 0.0;
  for (const auto& [gap, drop] : drops) {
    openings.push_back({layers.band(gap).far, layers.band(gap + 1).near, drop});
    total += drop;
  }
  auto shift_at = [&](double y) {
    double by = 0.0;
    for (const auto& opening : openings) {
      if (y >= opening.to) by += opening.drop;
      else if (y > opening.from) by += opening.drop * (y - opening.from) / (opening.to - opening.from);
    }
    return by;
  };
  auto moved = [&](Point p, double by) {
    Point across = turned(p, horizontal);
    return turned(Point{across.x, across.y + by}, horizontal);
  };
  // A frame (and a box standing for one) stretches by what its sides move.
  auto stretched = [&](double& x, double& y, double& width, double& height) {
    Point near = turned({x, y}, horizontal);
    Point size = turned({width, height}, horizontal);
    double from = near.y + shift_at(near.y);
    double to = near.y + size.y + shift_at(near.y + size.y);
    Point corner = turned({near.x, from}, horizontal);
    Point extent = turned({size.x, to - from}, horizontal);
    x = corner.x;
    y = corner.y;
    width = extent.x;
    height = extent.y;
    return from - near.y;
  };
  std::unordered_map<std::string, double> box_shift;
  for (const auto& [id, box] : layout.nodes) {
    box_shift[id] = shift_at(turned({box.x + box.width / 2, box.y + box.height / 2}, horizontal).y);
  }
  for (const auto& [id, by] : box_shift) {
    NodeLayout& box = *layout.nodes.find(id);
    if (layout.subgraphs && layout.subgraphs->find(id) != nullptr) {
      box_shift[id] = stretched(box.x, box.y, box.width, box.height);
      continue;
    }
    Point corner = moved({box.x, box.y}, by);
    box.x = corner.x;
    box.y = corner.y;
  }
  if (layout.subgraphs) {
    for (const auto& [id, frame] : *layout.subgraphs) {
      SubgraphLayout& grown = *layout.subgraphs->find(id);
      stretched(grown.x, grown.y, grown.width, grown.height);
    }
  }
  for (auto& edge : layout.edges) {
    for (auto& p : edge.points) {
      p = moved(p, edge.source == edge.target ? box_shift[edge.source] : shift_at(turned(p, horizontal).y));
    }
  }
  (horizontal ? layout.width : layout.height) += total;
  return box_shift;
}

// The route from the hub's end to the top of its drop, straight on from
// the points short of it, then the drop onto the middle of the far box's
// side (moved by `far_shift` since the fan was read).
std::vector<Point> route_with_drop(const EdgeLayout& edge, const Drop& drop, double length, double far_shift,
                                   bool horizontal) {
  Point far{drop.line->far.x, drop.line->far.y + far_shift};
  Point top{far.x, drop.down ? far.y - length : far.y + length};
  std::vector<Point> points;
  for (const auto& p : edge.points) points.push_back(turned(p, horizontal));
  if (!drop.line->far_is_target) std::reverse(points.begin(), points.end());
  std::vector<Point> route{points.front()};
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    if (drop.down ? points[i].y < top.y : points[i].y > top.y) route.push_back(points[i]);
  }
  route.push_back(top);
  route.push_back(far);
  if (!drop.line->far_is_target) std::reverse(route.begin(), route.end());
  for (auto& p : route) p = turned(p, horizontal);
  return route;
}

}  // namespace

void drop_fan_ends(LayoutResult& layout, Direction direction, const DropRoom& room) {
  if (room.label.height <= 0.0) return;
  bool horizontal = direction == Direction::LR || direction == Direction::RL;
  // Layers are rows of boxes; frames span several.
  OrderedMap<std::string, NodeLayout> boxes;
  for (const auto& [id, box] : layout.nodes) {
    if (!layout.subgraphs || layout.subgraphs->find(id) == nullptr) boxes.set(id, box);
  }
  Layers layers(boxes, horizontal);
  if (layers.size() < 2) return;
  auto fans = fans_of(layout, layers, horizontal);
  double need = room.label.height + kFanLabelClearance;
  double wide_need = need * static_cast<double>(std::max<std::size_t>(room.lines_per_pair, 2) - 1);
  std::map<std::size_t, Drop> dropped = dropping_lines(fans, layout, layers, horizontal, need, wide_need);
  if (dropped.empty()) return;
  std::map<std::size_t, double> drops = gap_drops(dropped, room);
  auto box_shift = open_gaps(layout, layers, drops, horizontal);
  for (const auto& [e, drop] : dropped) {
    EdgeLayout& edge = layout.edges[e];
    const std::string& far_id = drop.line->far_is_target ? edge.target : edge.source;
    edge.points = route_with_drop(edge, drop, drops.at(drop.gap), box_shift[far_id], horizontal);
    edge.dropped_onto = far_id;
  }
  // A run to a drop's top is flatter than the line was: where it would cut
  // a neighbour of the hub, it leaves the hub's layer straight first.
  std::vector<EdgeLayout> runs;
  for (const auto& [e, drop] : dropped) runs.push_back(layout.edges[e]);
  keep_routes_clear(runs, layout.nodes, direction);
  std::size_t k = 0;
  for (const auto& [e, drop] : dropped) layout.edges[e].points = std::move(runs[k++].points);
}

namespace {

// The engine sizes a long label itself without asking the measuring function,
// so the boxes go in under short stand-in labels that it always asks about.
// The unit separator keeps them apart from anything a diagram can spell.
std::string box_key(std::size_t index) { return "\x1f" + std::to_string(index); }

}  // namespace

std::size_t most_lines_between_two(const Diagram& graph) {
  std::map<std::pair<std::string_view, std::string_view>, std::size_t> lines;
  std::size_t most = 0;
  for (const auto& edge : graph.edges) {
    if (edge.source == edge.target) continue;
    std::string_view a = edge.source;
    std::string_view b = edge.target;
    most = std::max(most, ++lines[a < b ? std::pair{a, b} : std::pair{b, a}]);
  }
  return most;
}

std::size_t label_rows_between_layers(const std::vector<std::pair<std::string_view, std::string_view>>& lines) {
  std::unordered_map<std::string_view, std::size_t> at_box;
  std::size_t busiest = 0;
  for (const auto& [source, target] : lines) {
    if (source == target) continue;
    busiest = std::max(busiest, ++at_box[source]);
    busiest = std::max(busiest, ++at_box[target]);
  }
  constexpr std::size_t kLinesPerRow = 2;
  constexpr std::size_t kMostRows = 4;
  return busiest <= 1 ? 1 : std::min(kMostRows, 1 + (busiest - 1) / kLinesPerRow);
}

std::size_t label_rows_between_layers(const Diagram& graph) {
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  lines.reserve(graph.edges.size());
  for (const auto& edge : graph.edges) lines.emplace_back(edge.source, edge.target);
  return label_rows_between_layers(lines);
}

LayoutResult layout_sized_boxes(const Diagram& graph, const std::vector<TextSize>& box_sizes,
                                const MeasureFn& measure_fn, const LayoutConfig& config, double loop_reach,
                                const DropRoom& drop_room) {
  if (box_sizes.size() != graph.nodes.size()) {
    throw std::invalid_argument("layout_sized_boxes: one size per node is needed");
  }
  Diagram keyed = graph;
  // A loop stands out beside its box's corner: the box takes the room for
  // it on either side in its layer, where boxes may stand closer than that.
  std::unordered_set<std::string> with_loops;
  for (const auto& edge : graph.edges) {
    if (edge.source == edge.target) with_loops.insert(edge.source);
  }
  std::unordered_map<std::string, TextSize> reserved;
  for (std::size_t i = 0; i < keyed.nodes.size(); ++i) {
    double loop_room = with_loops.count(keyed.nodes[i].id) != 0 ? 2 * loop_reach : 0.0;
    keyed.nodes[i].label = box_key(i);
    reserved.emplace(keyed.nodes[i].label, TextSize{box_sizes[i].width + loop_room - kNodePaddingH,
                                                    box_sizes[i].height - kNodePaddingV});
  }
  MeasureFn measure = [&](const std::string& text, double font_size) {
    auto found = reserved.find(text);
    return found != reserved.end() ? found->second : measure_fn(text, font_size);
  };
  LayoutResult engine = layout_diagram(keyed, measure, config);

  std::unordered_map<std::string, std::size_t> index_of;
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) index_of.emplace(graph.nodes[i].id, i);
  LayoutResult result;
  for (const auto& [id, slot] : engine.nodes) {
    auto found = index_of.find(id);
    if (found == index_of.end()) {
      result.nodes.set(id, slot);
      continue;
    }
    const TextSize& size = box_sizes[found->second];
    double cx = slot.x + slot.width / 2;
    double cy = slot.y + slot.height / 2;
    result.nodes.set(id, {cx - size.width / 2, cy - size.height / 2, size.width, size.height});
  }
  // Bends are kept clear of the legs as drawn, from the ends re-attached.
  result.edges = reattach_edges_to_sides(engine.edges, result.nodes);
  keep_routes_clear(result.edges, result.nodes, config.direction);
  // The gaps opened for drops grow the extent and the frames round them.
  result.width = engine.width;
  result.height = engine.height;
  result.subgraphs = std::move(engine.subgraphs);
  drop_fan_ends(result, config.direction, drop_room);
  bool looped = false;
  for (auto& edge : result.edges) {
    if (edge.source != edge.target) continue;
    if (const NodeLayout* box = result.nodes.find(edge.source)) {
      edge.points = corner_loop(*box, config.direction, loop_reach);
      looped = true;
    }
  }
  // The engine's extent holds its own loops, which hang far below their
  // boxes; the loops drawn instead may reach above the top.
  if (looped) fit_layout_to_origin(result);
  return result;
}

void keep_routes_clear(std::vector<EdgeLayout>& edges, const OrderedMap<std::string, NodeLayout>& boxes,
                       Direction direction) {
  bool horizontal = direction == Direction::LR || direction == Direction::RL;
  auto bands = layer_bands(boxes, horizontal);
  for (auto& edge : edges) {
    if (edge.source == edge.target) continue;
    edge.points = keep_ends_clear(keep_bends_clear(edge.points, bands, horizontal), bands, horizontal);
    // An end moved to the middle of its box's side starts a new leg to the
    // first bend, which may cut a corner in turn; so does the leg into a
    // bend whose next bend became a run through its band (each bend is
    // judged by the next one's old place). A bend become a run makes the
    // leg from the end to it steeper, which may cut a neighbour of the
    // end's box in turn: the ends are judged again too.
    for (int pass = 0; pass < kClearingPasses; ++pass) {
      std::vector<Point> cleared = keep_ends_clear(keep_bends_clear(edge.points, bands, horizontal), bands, horizontal);
      bool same = cleared == edge.points;
      edge.points = std::move(cleared);
      if (same) break;
    }
  }
}

Point snap_to_side_midpoint(Point point, const NodeLayout& box, Point interior) {
  double cx = box.x + box.width / 2;
  double cy = box.y + box.height / 2;
  double dx = interior.x - cx;
  double dy = interior.y - cy;
  if (std::fabs(dx) < kCentreTolerance && std::fabs(dy) < kCentreTolerance) return point;
  double a = 0.0;
  if (box.width != 0.0 && box.height != 0.0) a = std::fabs(dy) / box.height - std::fabs(dx) / box.width;
  if (a >= 0) return dy >= 0 ? Point{cx, box.y + box.height} : Point{cx, box.y};
  return dx >= 0 ? Point{box.x + box.width, cy} : Point{box.x, cy};
}

std::vector<Point> corner_loop(const NodeLayout& box, Direction direction, double reach) {
  double inset = std::min({kLoopInset, box.width / 3, box.height / 3});
  double right = box.x + box.width;
  // Layers that run upwards leave the bottom side to nothing but lines in.
  bool below = direction == Direction::BT;
  double side = below ? box.y + box.height : box.y;
  double out = below ? reach : -reach;
  double back = below ? -inset : inset;
  return {{right - inset, side},
          {right - inset, side + out},
          {right + reach, side + out},
          {right + reach, side + back},
          {right, side + back}};
}

std::vector<Point> cornered_loop(const std::vector<Point>& loop, const NodeLayout& box, std::size_t corner) {
  double cx = box.x + box.width / 2;
  double cy = box.y + box.height / 2;
  std::vector<Point> out = loop;
  for (auto& p : out) {
    if (corner % 2 == 1) p.x = 2 * cx - p.x;
    if (corner >= 2) p.y = 2 * cy - p.y;
  }
  return out;
}

std::vector<EdgeLayout> reattach_edges_to_sides(const std::vector<EdgeLayout>& edges,
                                                const OrderedMap<std::string, NodeLayout>& boxes) {
  std::vector<EdgeLayout> out;
  out.reserve(edges.size());
  for (const auto& edge : edges) {
    EdgeLayout moved = edge;
    auto& points = moved.points;
    if (points.size() >= 2) {
      if (const NodeLayout* source = boxes.find(edge.source)) {
        points.front() = snap_to_side_midpoint(points.front(), *source, points[1]);
      }
      if (const NodeLayout* target = boxes.find(edge.target)) {
        points.back() = snap_to_side_midpoint(points.back(), *target, points[points.size() - 2]);
      }
    }
    out.push_back(std::move(moved));
  }
  return out;
}

}  // namespace skedra
