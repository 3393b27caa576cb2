#pragma once

// The lines relations are drawn on. The layout keeps one route per pair of
// boxes; when several relations join the same two boxes (either way), or a
// box to itself, each gets a line of its own, so that each label and each
// end figure sits by a line that is its relation's alone: the routes of a
// pair are bowed apart across their common route, and loops on one box go
// round different corners.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "skedra/ir/ordered_map.h"
#include "skedra/layout/box_layout.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

// One relation to draw: the layout's route it follows, whether it runs
// from that route's target to its source, and the size of its label
// (zero without one), which decides how far apart the lines of a pair bow.
struct RouteClaim {
  const EdgeLayout* route = nullptr;
  bool reversed = false;
  TextSize label{};
};

// Which end of a line drops square onto its box's side (the far end of a
// line in a wide fan, where its label stands beside the drop).
enum class DropEnd { none, start, end };

// A relation's own line and the side it was bowed to (a unit vector; zero
// for a line of its own in the layout).
struct OwnRoute {
  std::vector<Point> points;
  Point bowed{};
  // The claim whose line this is: the claim itself, or for a pair with more
  // relations than own lines, the first claim on the line it shares.
  std::size_t line = 0;
  DropEnd drop = DropEnd::none;
};

// Where a line end at `end` on the box `id` goes when the line is moved
// across to `moved`: where the line from the box's centre towards `moved`
// leaves the box's outline; none to keep `end`.
using OutlinePoint = std::function<std::optional<Point>(const std::string& id, Point end, Point moved)>;


// How own_routes bows the lines of a pair apart.
struct OwnRouteOptions {
  // A line of a pair bowed into a box comes back towards the pair's common
  // route, but stops no nearer another line of the pair than this share of
  // the pair's spacing (a few pixels at least).
  double apart_share = 0.0;
  // Whether a pair moves off the lines of the other pairs bowed apart
  // (as drawn where settled before it, else as bowed before moving) rather
  // than off their common routes.
  bool avoid_drawn_lines = false;
};

// The points of every claim, source end first, in claim order.
std::vector<OwnRoute> own_routes(const std::vector<RouteClaim>& claims,
                                 const OrderedMap<std::string, NodeLayout>& boxes, const OutlinePoint& outline,
                                 const OwnRouteOptions& options = {});

// The texts a route carries beside its two ends (multiplicities); zero
// where it has none.
struct EndTexts {
  TextSize source{};
  TextSize target{};
};

// Where lines meet the same side of a box, their ends are spread along that
// side in the order of the points they head for, so that no two share a
// point; a drop moves along with its end. Ends that carry a text stand far
// enough apart for it between them, lines slanting along the side farther,
// as the side allows (`texts` is empty or
// holds one entry per route). Loops (both ends on one box) keep their ends.
void spread_ends_on_sides(std::vector<OwnRoute>& routes, const std::vector<std::pair<std::string, std::string>>& ends,
                          const OrderedMap<std::string, NodeLayout>& boxes, const std::vector<EndTexts>& texts = {});

// The outline of a plain box.
std::optional<Point> box_outline_point(const NodeLayout& box, Point towards);

}  // namespace skedra
