#pragma once

// Keeps a relation's label off the ends of its line: off the arrowhead, off
// the point where the line meets its box and off the texts written at the
// ends (multiplicities). Layers are only a few dozen pixels apart, so on a
// short line a label at the middle would cover all of it.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "skedra/layout/layout_types.h"
#include "skedra/render/box_index.h"
#include "skedra/render/edge_renderer.h"
#include "skedra/render/occupancy_grid.h"

namespace skedra {

// The box a label must leave free at one end of a route: the end point
// grown by a small margin and, with `head` above 0, that much of the route
// before the end (where an arrowhead is drawn).
Box route_end_zone(const std::vector<Point>& points, bool at_target, double head);

// The centre of a label box of that size by its own line: `preferred` when
// `accept` takes the box there; else the first box `accept` takes at a
// point of the route (walking out from its middle): lifted as `preferred`
// is from the middle, or the lift mirrored, or set beside the line on the
// side `side` points to (a unit vector; zero for the right-hand side of the
// route's direction), or on the other side. None when it takes none.
std::optional<Point> clear_label_centre(const std::vector<Point>& points, Point preferred, Point lift, Point side,
                                        double width, double height,
                                        const std::function<bool(const Box&)>& accept);

// Where labels may still go. A label keeps a few pixels from any box or
// line drawn and a little more from any other text (the chat draws with a
// face a little wider than the measurer's, so texts whose measured boxes
// only touch would read as one word); line-end zones carry their own margin.
// `lines` are the routes drawn, numbered by their place in the list: the
// labels of a route are placed on or beside its own line.
//
// The room spends a budget of box tests, a fixed part and a part for every
// line: past it, labels go where they are
// first asked for, so that thousands of crowded labels cost linear time.
// The room reads the lines where they are: they must outlive it unchanged.
// The shortest distance between the segment from `a` to `b` and the box
// (zero where they meet).
double segment_box_distance(Point a, Point b, const Box& box);

class LabelRoom {
 public:
  LabelRoom(const std::vector<Box>& end_zones, const std::vector<Box>& shapes, const std::vector<Box>& texts,
            const std::vector<const std::vector<Point>*>& lines);
  bool blocked(const Box& label, std::size_t route) const;
  // Whether the label reads as route `route`'s, drawn through `points`: it
  // keeps within its own height of that line and nearer to it than to any
  // other line.
  bool by_own_line(const Box& label, std::size_t route, const std::vector<Point>& points) const;
  // The stretches of route `route`'s line, drawn through `points`, that no
  // other line shadows (runs within kNearerBy of). Another line is never
  // farther from a label than the nearest point of a shadowed stretch is,
  // plus kNearerBy: a label whose nearest point of its line lies on one is
  // not by its own line. `whole` where testing boxes against the stretches
  // would turn few away (no other line shadows its middle, most of it is
  // open, or it is open in many places), else the open stretches as boxes
  // round a few segments each: none when the whole line is shadowed, as
  // between twin lines of a bundle.
  struct OpenStretches {
    bool whole = true;
    std::vector<Box> boxes;
    // Whether the label may be by the line drawn through `points`: within
    // its height of an open stretch, and no point of the line nearer to it
    // than every open stretch (the label's nearest point of the line would
    // then lie on a shadowed one). Adds the stretches and points it
    // measured to `tests`.
    bool may_hold(const Box& label, const std::vector<Point>& points, std::size_t& tests) const;
  };
  OpenStretches open_stretches(std::size_t route, const std::vector<Point>& points) const;
  // Whether there is a grid of what lies where to ask, made once the
  // searches have spent a good many tests (not for a crowd's labels: their
  // searches are cut short by the budget, and a grid over their thousands
  // of lines would cost more than it saves).
  bool grid_ready();
  // Whether the label may read as route `route`'s and, with
  // `clear_of_lines`, keep clear of the other lines as `blocked` asks, as
  // far as the grid can tell: false only where it surely does not; true
  // without a grid, or where lines pass too few of its cells for one. A
  // label it turns away counts as one box test.
  bool may_be_by_own_line(const Box& label, std::size_t route, bool clear_of_lines);
  // Whether the label lies on a box or on a text placed before.
  bool covers_text_or_box(const Box& label) const;
  // The same, or on a line's end.
  bool covers_end_text_or_box(const Box& label) const;
  // The label is placed: later labels keep clear of it.
  void take(const Box& label);
  bool spent() const;
  // How much of the budget the searches have spent, as a share of it.
  double share_spent() const;
  // Work a search did besides testing boxes, counted against the budget as
  // that many tests.
  void spend(std::size_t tests);
  // The labels searched for next crowd one place (many lines between the
  // same two nodes), where none finds a spot by its own line however long
  // it looks: they may spend no more than the budget's fixed part, not the
  // part that grows with the lines, which is left to the other labels.
  void search_crowded(bool crowded);
  // Whether a crowded label's search stops now, before its end.
  bool cut_short() const;
  // Whether the labels searched for next look for a spot by their own line
  // (else they go straight to the spots that need none): a crowd whose last
  // labels found none there finds none for the rest, the room only filling.
  void look_by_own_line(bool look) { look_by_own_line_ = look; }
  bool looks_by_own_line() const { return look_by_own_line_; }
  // The crowded labels searched for next look for nothing, as past the
  // budget: their crowd's last labels found no free spot anywhere.
  void give_up_crowd(bool give_up) { crowd_given_up_ = give_up; }
  // Whether the labels searched for next, where they find no spot by their
  // own line, look for one clear of every other line (else they take the
  // first that covers no box and no text): where lines left the labels
  // before them no room by their own, such spots are as rare.
  void look_clear_of_lines(bool look) { look_clear_of_lines_ = look; }
  bool looks_clear_of_lines() const { return look_clear_of_lines_; }

 private:
  // A piece of a route's line: the segments from point `first` to point
  // `last` of its line, or, where one segment is longer than a piece, the
  // part `part` of `parts` equal parts of the segment from `first`. A curve
  // is drawn in many short segments: kept one by one they made the index
  // many times larger than the lines it holds.
  struct LinePiece {
    std::uint32_t route = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t part = 0;
    std::uint32_t parts = 1;
  };
  void add_line(const std::vector<Point>& points, std::size_t route, std::vector<Box>& piece_boxes);
  // Box tests counted against the budget so far.
  std::size_t tests_spent() const;
  // Whether `meets` holds for some segment of the piece, each counted
  // against the budget.
  template <typename Meets>
  bool any_segment(const LinePiece& piece, const Meets& meets) const;

  BoxIndex ends_;
  BoxIndex taken_;
  double piece_length_;
  BoxIndex line_index_;
  std::vector<LinePiece> pieces_;
  std::vector<const std::vector<Point>*> lines_;
  std::size_t tests_at_start_ = 0;
  std::size_t budget_ = 0;
  std::size_t spent_ = 0;
  // Segments of pieces tested past the first of each.
  mutable std::size_t segment_tests_ = 0;
  bool crowded_ = false;
  bool look_by_own_line_ = true;
  bool crowd_given_up_ = false;
  bool look_clear_of_lines_ = true;
  std::optional<OccupancyGrid> grid_;
};

// The centres of labels that share route number `route`, one under the
// other in the order given, placed as one box in `room`, then taken from
// it: by their line where a free spot is found (clear_label_centre);
// else, and past the room's budget, beside its line at the fraction
// `settle_at` of its length, on the side `side` points to, a spot that is
// this line's alone (before the budget, the first spot beside the line that
// covers no box and no text). `preferred` and `lift` are those of a single label; a
// stack lifted above its route grows upwards from there, one not lifted
// stays centred on it. Where the first spots tried are taken, the search
// steps closely along the line and across it; a label drawn without a
// background (`backed` false) is then kept off its line, as a line through
// its text would hide it. With `search_widely`, a label that still finds
// no spot reading as its line's looks on a grid all round the line's inner
// part, within its height of it, before it settles for less.
std::vector<Point> place_label_stack(LabelRoom& room, std::size_t route, const std::vector<Point>& points,
                                     Point preferred, Point lift, Point side, const std::vector<TextSize>& sizes,
                                     double settle_at = 0.5, bool backed = true, bool search_widely = false);

// The centres of labels that share route number `route` when its line ends
// (or starts, `at_end` false) in a drop: the straight leg square onto its
// box at the far end of a wide fan's line, from the drop's top to
// `route_points`' end. They stand beside the drop on the side `side` points
// to (the right-hand side of the drop when zero), below the drop's top,
// where the fan's other lines pass, and `end_room` short of the line's end
// (its end figure). Their fixed spot is the drop's upper end on its
// left-hand side and its lower end on its right-hand side, so that labels
// of neighbouring drops never meet where the layout left them room: past
// the room's budget they take it unchecked; before it they take the first
// spot along the drop, that one first, then down either side, that reads
// as their own line's (judged by `drawn`, the line as drawn). None when the
// drop is too short for the stack, or before the budget when no spot by it
// reads as its line's (more lines of a pair than the box's side parts far
// enough): the caller searches along the whole line.
std::vector<Point> place_label_by_drop(LabelRoom& room, std::size_t route, const std::vector<Point>& route_points,
                                       bool at_end, const std::vector<Point>& drawn, Point side,
                                       const std::vector<TextSize>& sizes, double end_room);

// Where on a line its label settles without a search: a quarter of the way
// from the end whose box more lines meet (at a hub's fan, where the lines
// stand farthest apart), else the middle.
double settle_fraction(std::size_t lines_at_source, std::size_t lines_at_target);

}  // namespace skedra
