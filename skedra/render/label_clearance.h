#pragma once

// Keeps a relation's label off the ends of its line: off the arrowhead, off
// the point where the line meets its box and off the texts written at the
// ends (multiplicities). Layers are only a few dozen pixels apart, so on a
// short line a label at the middle would cover all of it.

#include <functional>
#include <vector>

#include "skedra/layout/layout_types.h"
#include "skedra/render/box_index.h"
#include "skedra/render/edge_renderer.h"

namespace skedra {

// The box a label must leave free at one end of a route: the end point
// grown by a small margin and, with `head` above 0, that much of the route
// before the end (where an arrowhead is drawn).
Box route_end_zone(const std::vector<Point>& points, bool at_target, double head);

// The centre of a label box of that size: `preferred` when the box there is
// not `blocked`; else the first clear spot near the route's middle, at
// `lift` from a point of the route (the same lift as `preferred` has from
// the middle) or at the opposite lift; else beside the middle at growing
// distances, first on the side that apply_bidi_offsets moves a route to,
// then on the other; `preferred` when nothing is clear.
Point clear_label_centre(const std::vector<Point>& points, Point preferred, Point lift, double width,
                         double height, const std::function<bool(const Box&)>& blocked);

// Where labels may still go. A label keeps a few pixels from any box or
// line drawn and a little more from any other text (the chat draws with a
// face a little wider than the measurer's, so texts whose measured boxes
// only touch would read as one word); line-end zones carry their own margin.
// `lines` are the routes drawn, numbered by their place in the list: the
// labels of a route are placed on or beside its own line.
//
// The room spends a budget of box tests: past it, labels go where they are
// first asked for, so that thousands of crowded labels cost linear time.
class LabelRoom {
 public:
  LabelRoom(const std::vector<Box>& end_zones, const std::vector<Box>& shapes, const std::vector<Box>& texts,
            const std::vector<const std::vector<Point>*>& lines);
  bool blocked(const Box& label, std::size_t route) const;
  // The label is placed: later labels keep clear of it.
  void take(const Box& label);
  bool spent() const;

 private:
  // A piece of a route's line.
  struct LinePiece {
    Point from;
    Point to;
    std::size_t route = 0;
  };
  void add_line(const std::vector<Point>& points, std::size_t route);

  BoxIndex taken_;
  double piece_length_;
  BoxIndex line_index_;
  std::vector<LinePiece> pieces_;
  std::size_t tests_at_start_ = 0;
};

// The centres of labels that share route number `route`, one under the
// other in the order given, placed as one box by clear_label_centre in
// `room`, then taken from it. `preferred` and `lift`
// are those of a single label; a stack lifted above its route grows upwards
// from there, one not lifted stays centred on it.
std::vector<Point> place_label_stack(LabelRoom& room, std::size_t route, const std::vector<Point>& points,
                                     Point preferred, Point lift, const std::vector<TextSize>& sizes);

}  // namespace skedra
