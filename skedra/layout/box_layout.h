#pragma once

// Layered layout of boxes whose sizes the caller already knows (class and
// entity boxes): the engine places them with exactly those sizes reserved,
// every box is put back at its own size around its slot's centre, and every
// line is re-attached to the middle of a box side.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "skedra/ir/diagram.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

// How far a loop from a box back to itself reaches out of the box: inside
// the smallest gaps the engine leaves between layers and neighbours.
inline constexpr double kLoopReach = 18.0;

// Room across a layer a line passing it keeps for every further relation
// between the same two boxes, whose lines bow apart there.
inline constexpr double kPairLineRoom = 32.0;

// Up to this many relations of one pair get lines of their own; further
// ones share them in turn.
inline constexpr std::size_t kMaxOwnRoutes = 8;

// Ends spread along a box's side keep this far from its corners where
// loops meet the box; where none do, ends that want room for texts may come
// this near them. A text between two ends keeps this much clear of their
// lines together.
inline constexpr double kCornerMargin = 18.0;
inline constexpr double kFreeCornerMargin = 6.0;
inline constexpr double kTextBetweenEnds = 10.0;
// Lines slanting along the side shift under a text between them by this
// share of its extent out of the side at most (flatter lines part too
// slowly for any spacing the side could give).
inline constexpr double kMostTextSlant = 1.5;

// How far apart two ends of a side stand for a text beside one of them: its
// extent along the side (`along`), its margin, and the shift of the lines
// across its extent out of the side (`out`), for lines running `slant`
// pixels along the side per pixel out of it.
inline double end_text_spacing(double along, double out, double slant) {
  return along + kTextBetweenEnds + out * std::min(std::abs(slant), kMostTextSlant);
}

// How many rows of labels the gap between two layers should hold: one, and
// one more for every two lines of the busiest box beyond the first (loops
// aside), whose lines fan out through one gap and whose labels must each
// find a spot by their own line there, four at most. Lines without a label
// count too: a label needs room between the lines beside its own.
std::size_t label_rows_between_layers(const Diagram& graph);
// The same for lines given by the boxes at their two ends.
std::size_t label_rows_between_layers(const std::vector<std::pair<std::string_view, std::string_view>>& lines);

// What a label needs beside the straight last leg of a line in a wide fan:
// the largest label's size and how far from the line's end it must stay
// (the end figure or arrowhead and its margin).
struct DropRoom {
  TextSize label{};
  double end = 0.0;
  // The most relations joining one pair of boxes: past a pair each bows out
  // beside the others, and the fan must leave each its label's room.
  std::size_t lines_per_pair = 2;
};

// The most relations that join one pair of boxes (either way; loops aside).
std::size_t most_lines_between_two(const Diagram& graph);

// A label beside a drop keeps this far from the drop (a text without a
// background is drawn a little wider than measured), and farther from the
// top of the drop, where the fan's other lines pass over it, so that its
// own line stays the nearer; with two rows, the rows stand this far apart;
// the lines of a pair drop this far apart.
inline constexpr double kDropLabelGap = 6.0;
inline constexpr double kDropTopClearance = kDropLabelGap + 4.0;
inline constexpr double kDropRowGap = 4.0;
inline constexpr double kDropSpacing = 16.0;
// Past two lines of a pair, the inner lines' labels stand between drops,
// which part by the label, its gaps and this much more.
inline constexpr double kDropInnerRoom = 4.0;

// Lays out `graph`, whose i-th node is a box of `box_sizes[i]`. The engine
// reserves at least its minimum node size around each box. `measure_fn`
// measures every other text the engine asks about. Wide fans end in drops
// with `drop_room` beside them (drop_fan_ends); none without a label size.
LayoutResult layout_sized_boxes(const Diagram& graph, const std::vector<TextSize>& box_sizes,
                                const MeasureFn& measure_fn, const LayoutConfig& config,
                                double loop_reach = kLoopReach, const DropRoom& drop_room = {});

// The midpoint of the box side that faces `interior`, weighing the box's
// proportions; the point itself when `interior` is the box's centre.
Point snap_to_side_midpoint(Point point, const NodeLayout& box, Point interior);

// The route of a line from a box back to itself: a small loop round the
// box's top-right corner (bottom-right for bottom-to-top layers), which
// stays in the gaps the engine leaves beside and between layers.
std::vector<Point> corner_loop(const NodeLayout& box, Direction direction, double reach = kLoopReach);

// A loop turned to corner `corner` of its box: mirrored left and right,
// then top and bottom (0 is the loop as given).
std::vector<Point> cornered_loop(const std::vector<Point>& loop, const NodeLayout& box, std::size_t corner);

// Routes of lines between boxes kept clear of the boxes of the layers they
// pass: a bend standing in a box (where the engine put a chain's box under
// its parent) moves beside it, a bend whose legs would cut a box's corner
// runs through its layer's band, and a leg that would cut a neighbour of its
// own box's layer leaves the band straight first. Loops are left as they are.
void keep_routes_clear(std::vector<EdgeLayout>& edges, const OrderedMap<std::string, NodeLayout>& boxes,
                       Direction direction);

// Lines from one box to many of the next layer (a hub's fan, either way)
// that run so flat across the gap that by the far end of one the next line
// passes within a label's height: every line of such a fan ends in a
// straight drop square onto the far
// box's side, long enough for a label beside it above the end figure (two
// rows of labels where the far boxes stand too close for their labels side
// by side), and the gap between those layers grows by the drop, as do the
// frames (nested boxes) round it.
void drop_fan_ends(LayoutResult& layout, Direction direction, const DropRoom& room);

// Both ends of every edge with two or more points snapped to side midpoints
// of the boxes of their ends (source first; a two-point edge's target end
// looks at the already snapped source end).
std::vector<EdgeLayout> reattach_edges_to_sides(const std::vector<EdgeLayout>& edges,
                                                const OrderedMap<std::string, NodeLayout>& boxes);

}  // namespace skedra
