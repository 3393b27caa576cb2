/*
 * Turns, spaces out and boxes the subgraphs of a layered layout, and finds where a line crosses a
 * box's border. Node centres pass through apply_subgraph_directions, which re-orients the members
 * of any subgraph whose own direction differs from the diagram's. They then pass through
 * separate_subgraphs, whose Separator shifts member positions until sibling frames keep a gap.
 * compute_subgraph_layouts then turns the final node boxes into framed boxes with a title band.
 * Turning, separating and boxing all handle inner subgraphs before the ones holding them.
 * Positions are copied in and the changed copy is returned.
 */
#include "skedra/layout/subgraph_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "skedra/measure/text_measurer.h"

namespace skedra {

namespace {

// Frame sides in layout coordinates; top is the smaller y, since frames put their title band above
// the content by subtracting from it.
struct Rect {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

// Depth first, a subgraph's own ids before its children's; an id listed at two levels appears
// twice, so callers that move nodes dedupe.
void collect_node_ids(const Subgraph& subgraph, std::vector<std::string>& out) {
  out.insert(out.end(), subgraph.node_ids.begin(), subgraph.node_ids.end());
  for (const auto& child : subgraph.subgraphs) collect_node_ids(child, out);
}

// Pre-order: each subgraph's id comes before the ids nested in it.
void collect_ids(const std::vector<Subgraph>& subgraphs, std::vector<std::string>& out) {
  for (const auto& subgraph : subgraphs) {
    out.push_back(subgraph.id);
    collect_ids(subgraph.subgraphs, out);
  }
}

// Two directions that is_top_down both accepts count as one, so a subgraph naming the other of TB
// and TD is left unturned.
bool same_direction(Direction a, Direction b) {
  return a == b || (is_top_down(a) && is_top_down(b));
}

// Maps an offset laid out top to bottom into `direction`: LR swaps the axes, RL swaps and negates
// the new x, BT flips y. Example: RL takes (5, 40) to (-40, 5).
Point turn(Direction direction, double lx, double ly) {
  switch (direction) {
    case Direction::LR: return {ly, lx};
    case Direction::RL: return {-ly, lx};
    case Direction::BT: return {lx, -ly};
    case Direction::TB:
    case Direction::TD: return {lx, ly};
  }
  return {lx, ly};
}

// Undoes turn for the same direction: LR and BT are their own inverses, and for RL turn gives (a,
// b) = (-ly, lx) while this returns (b, -a) = (lx, ly).
Point inverse_turn(Direction direction, double lx, double ly) {
  switch (direction) {
    case Direction::LR: return {ly, lx};
    case Direction::RL: return {ly, -lx};
    case Direction::BT: return {lx, -ly};
    case Direction::TB:
    case Direction::TD: return {lx, ly};
  }
  return {lx, ly};
}

// Children go first, so an inner group is turned into its own direction before an outer turned
// group rotates it again along with the outer's other members.
void apply_direction_recursive(Positions& positions, const Subgraph& subgraph,
                               Direction diagram_direction) {
  for (const auto& child : subgraph.subgraphs) {
    apply_direction_recursive(positions, child, diagram_direction);
  }
  if (!subgraph.direction || same_direction(*subgraph.direction, diagram_direction)) return;
  std::vector<std::string> members;
  for (const auto& id : collect_all_subgraph_node_ids(subgraph)) {
    if (positions.contains(id)) members.push_back(id);
  }
  // A single node has nothing to turn, and an empty list would give infinite spans.
  if (members.size() < 2) return;
  auto span = [&](auto get) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const auto& id : members) {
      lo = std::min(lo, get(positions.at(id)));
      hi = std::max(hi, get(positions.at(id)));
    }
    return std::pair{lo, hi};
  };
  auto [min_x, max_x] = span([](const Point& p) { return p.x; });
  auto [min_y, max_y] = span([](const Point& p) { return p.y; });
  // The centre of the member centres; node sizes play no part in the turn.
  Point centre{(min_x + max_x) / 2, (min_y + max_y) / 2};
  // Duplicate listings (a node in two nested groups) must be turned once.
  std::vector<std::string> unique;
  for (const auto& id : members) {
    if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
  }
  std::unordered_map<std::string, Point> turned;
  double tx_lo = std::numeric_limits<double>::infinity(), tx_hi = -tx_lo;
  double ty_lo = tx_lo, ty_hi = -tx_lo;
  for (const auto& id : unique) {
    const Point& p = positions.at(id);
    Point t = turn(*subgraph.direction, p.x - centre.x, p.y - centre.y);
    t = inverse_turn(diagram_direction, t.x, t.y);
    turned[id] = t;
    tx_lo = std::min(tx_lo, t.x);
    tx_hi = std::max(tx_hi, t.x);
    ty_lo = std::min(ty_lo, t.y);
    ty_hi = std::max(ty_hi, t.y);
  }
  // Re-centres the turned set on the old centre. Example: diagram TB, subgraph LR, members at
  // (100, 0) and (100, 60): centre (100, 30), offsets (0, -30) and (0, 30) turn to (-30, 0) and
  // (30, 0), middle (0, 0), so the members end at (70, 30) and (130, 30).
  Point middle{(tx_lo + tx_hi) / 2, (ty_lo + ty_hi) / 2};
  for (const auto& id : unique) {
    const Point& t = turned.at(id);
    positions.set(id, {t.x - middle.x + centre.x, t.y - middle.y + centre.y});
  }
}

// A sibling subgraph, its positioned member ids, and its frame as last computed; the box goes
// stale when another sibling's move shifts members they share.
struct Sibling {
  const Subgraph* subgraph = nullptr;
  std::vector<std::string> members;  // positioned, unique
  Rect box;
};

// Edits the caller's positions in place through a reference, so the Positions and Sizes passed in
// must outlive the Separator.
class Separator {
 public:
  Separator(Positions& positions, const Sizes& sizes, double padding, double title_height,
            double gap, Direction direction, bool nested)
      : positions_(positions),
        sizes_(sizes),
        padding_(padding),
        title_height_(title_height),
        gap_(gap),
        direction_(direction),
        nested_(nested) {}

  // Nested sets are spread first, so that a holder's frame is measured, and its members moved,
  // only after its inner siblings have settled.
  void run(const std::vector<Subgraph>& siblings) {
    if (nested_) {
      for (const auto& subgraph : siblings) run(subgraph.subgraphs);
    }
    if (is_horizontal(direction_)) {
      separate_horizontal(siblings);
    } else {
      separate_vertical(siblings);
    }
  }

 private:
  // The string_view keys point into `all`, which lives until the function returns.
  std::vector<std::string> positioned_members(const Subgraph& subgraph) const {
    const std::vector<std::string> all = collect_all_subgraph_node_ids(subgraph);
    std::vector<std::string> out;
    std::unordered_set<std::string_view> seen;
    for (const auto& id : all) {
      if (positions_.contains(id) && seen.insert(id).second) out.push_back(id);
    }
    return out;
  }

  // The frame the subgraph is drawn with, from its members' boxes: nested
  // frames bring their own padding and title bands, and a title wider than
  // the content widens the frame, so siblings keep clear of all of it.
  std::optional<Rect> frame_of(const Subgraph& subgraph) const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Rect content{inf, inf, -inf, -inf};
    bool any = false;
    auto extend = [&](const Rect& r) {
      content.left = std::min(content.left, r.left);
      content.top = std::min(content.top, r.top);
      content.right = std::max(content.right, r.right);
      content.bottom = std::max(content.bottom, r.bottom);
      any = true;
    };
    // Positions are centres: each box spans half its size either way, and a node with no size
    // counts as a point.
    for (const auto& id : subgraph.node_ids) {
      const Point* p = positions_.find(id);
      if (p == nullptr) continue;
      const TextSize* found = sizes_.find(id);
      TextSize s = found == nullptr ? TextSize{0, 0} : *found;
      extend({p->x - s.width / 2, p->y - s.height / 2, p->x + s.width / 2, p->y + s.height / 2});
    }
    for (const auto& child : subgraph.subgraphs) {
      if (auto frame = frame_of(child)) extend(*frame);
    }
    if (!any) return std::nullopt;
    const std::string& title =
        subgraph.title && !subgraph.title->empty() ? *subgraph.title : subgraph.id;
    // Example: content from 0 to 100, padding 20, title width 60 gives width 140, centred at 50,
    // so left is -20; a 200-wide title gives left -50.
    double width = std::max(content.right - content.left + 2 * padding_, subgraph_title_width(title));
    double middle = (content.left + content.right) / 2;
    return Rect{middle - width / 2, content.top - padding_ - title_height_, middle + width / 2,
                content.bottom + padding_};
  }

  // Subgraphs with no positioned member are skipped and never moved. For the rest, frame_of can't
  // be empty, since some listed node at some depth has a position.
  std::vector<Sibling> boxed(const std::vector<Subgraph>& siblings) const {
    std::vector<Sibling> out;
    for (const auto& subgraph : siblings) {
      auto members = positioned_members(subgraph);
      if (members.empty()) continue;
      Rect box = *frame_of(subgraph);
      out.push_back({&subgraph, std::move(members), box});
    }
    return out;
  }

  // Each member moves once, but a member shared with another sibling moves that sibling too; only
  // this sibling's box is refreshed.
  void move(Sibling& sibling, double dx, double dy) {
    for (const auto& id : sibling.members) {
      Point& p = positions_.at(id);
      p.x += dx;
      p.y += dy;
    }
    sibling.box = *frame_of(*sibling.subgraph);
  }

  // Boxes closer than gap_ on both axes conflict; boxes exactly gap_ apart don't, as the tests are
  // strict.
  bool conflict(const Rect& a, const Rect& b) const {
    bool x = a.left < b.right + gap_ && b.left < a.right + gap_;
    bool y = a.top < b.bottom + gap_ && b.top < a.bottom + gap_;
    return x && y;
  }

  // Moving one sibling moves members that other siblings may share, so every
  // pass starts from boxes taken anew where the order asks for it.
  void push_right_where_conflicting(std::vector<Sibling>& list) {
    // Each box is checked only against the one just before it in left order, then pushed so its
    // left edge is gap_ past that box's right. Example: previous right 200, gap 30, left 210 gives
    // a shift of 20.
    std::stable_sort(list.begin(), list.end(),
                     [](const Sibling& a, const Sibling& b) { return a.box.left < b.box.left; });
    for (std::size_t i = 1; i < list.size(); ++i) {
      const Rect& previous = list[i - 1].box;
      if (!conflict(previous, list[i].box)) continue;
      double shift = previous.right + gap_ - list[i].box.left;
      if (shift > 0) move(list[i], shift, 0);
    }
  }

  // Stacks the siblings downward, each starting at least gap_ below the previous box's bottom even
  // when they don't overlap sideways; clashes left after that are pushed right.
  void separate_vertical(const std::vector<Subgraph>& siblings) {
    auto list = boxed(siblings);
    if (list.size() < 2) return;
    std::stable_sort(list.begin(), list.end(),
                     [](const Sibling& a, const Sibling& b) { return a.box.top < b.box.top; });
    for (std::size_t i = 1; i < list.size(); ++i) {
      double limit = list[i - 1].box.bottom + gap_;
      if (list[i].box.top < limit) move(list[i], 0, limit - list[i].box.top);
    }
    push_right_where_conflicting(list);
  }

  void separate_horizontal(const std::vector<Subgraph>& siblings) {
    auto list = boxed(siblings);
    if (list.size() < 2) return;
    // The centre line lies midway between the highest and lowest member centres of all siblings
    // together.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const auto& sibling : list) {
      for (const auto& id : sibling.members) {
        lo = std::min(lo, positions_.at(id).y);
        hi = std::max(hi, positions_.at(id).y);
      }
    }
    double centre_line = (lo + hi) / 2;
    for (auto& sibling : list) {
      double middle = (sibling.box.top + sibling.box.bottom) / 2;
      // Centres each frame on that line; offsets of half a pixel or less are left alone.
      if (std::abs(middle - centre_line) > 0.5) move(sibling, 0, centre_line - middle);
    }
    for (auto& sibling : list) sibling.box = *frame_of(*sibling.subgraph);
    push_right_where_conflicting(list);
    for (auto& sibling : list) sibling.box = *frame_of(*sibling.subgraph);
    std::stable_sort(list.begin(), list.end(),
                     [](const Sibling& a, const Sibling& b) { return a.box.top < b.box.top; });
    // Siblings still clashing after the push right are moved below their predecessor in top order.
    // The 1 added on x lets boxes that keep the gap to within a pixel count as clear.
    for (std::size_t i = 1; i < list.size(); ++i) {
      const Rect& previous = list[i - 1].box;
      const Rect& current = list[i].box;
      bool x_overlap = previous.left + 1 < current.right + gap_ &&
                       current.left + 1 < previous.right + gap_;
      bool y_conflict = previous.top < current.bottom + gap_ && current.top < previous.bottom + gap_;
      if (!x_overlap || !y_conflict) continue;
      double shift = previous.bottom + gap_ - current.top;
      if (shift > 0) move(list[i], 0, shift);
    }
  }

  Positions& positions_;
  const Sizes& sizes_;
  double padding_;
  double title_height_;
  double gap_;
  Direction direction_;
  bool nested_;
};

// Post-order: nested boxes are appended to `out` before this one. Node boxes here are top-left
// based, not centred. Returns the box's sides so the holder can include them in its content, or
// nullopt when no listed node has a box.
std::optional<Rect> compute_box(const Subgraph& subgraph,
                                const OrderedMap<std::string, NodeLayout>& node_boxes,
                                double padding,
                                std::vector<std::pair<std::string, SubgraphLayout>>& out) {
  double inf = std::numeric_limits<double>::infinity();
  Rect content{inf, inf, -inf, -inf};
  bool any = false;
  auto extend = [&](double left, double top, double right, double bottom) {
    content.left = std::min(content.left, left);
    content.top = std::min(content.top, top);
    content.right = std::max(content.right, right);
    content.bottom = std::max(content.bottom, bottom);
    any = true;
  };
  for (const auto& id : collect_all_subgraph_node_ids(subgraph)) {
    if (const NodeLayout* box = node_boxes.find(id)) {
      extend(box->x, box->y, box->x + box->width, box->y + box->height);
    }
  }
  for (const auto& child : subgraph.subgraphs) {
    if (auto child_box = compute_box(child, node_boxes, padding, out)) {
      extend(child_box->left, child_box->top, child_box->right, child_box->bottom);
    }
  }
  if (!any) return std::nullopt;
  SubgraphLayout box =
      box_around_content(subgraph, content.left, content.top, content.right, content.bottom, padding);
  Rect sides{box.x, box.y, box.x + box.width, box.y + box.height};
  out.emplace_back(subgraph.id, std::move(box));
  return sides;
}

}  // namespace

// The same sum gives frame_of its minimum frame width.
double subgraph_title_width(const std::string& title) {
  return bold_line_width(title, kSubgraphTitleFontSize) + kSubgraphTitleMargin + kSubgraphTitlePadding;
}

SubgraphLayout box_around_content(const Subgraph& subgraph, double left, double top, double right,
                                  double bottom, double padding) {
  double width = right - left + 2 * padding;
  const std::string& title =
      subgraph.title && !subgraph.title->empty() ? *subgraph.title : subgraph.id;
  width = std::max(width, subgraph_title_width(title));
  // Centred on the content, so a title wider than the content overhangs both sides equally.
  double x = (left + right) / 2 - width / 2;
  double y = top - padding - kSubgraphTitleHeight;
  double height = bottom - top + 2 * padding + kSubgraphTitleHeight;
  return SubgraphLayout{subgraph.id, x, y, width, height, subgraph.title};
}

std::vector<std::string> collect_all_subgraph_node_ids(const Subgraph& subgraph) {
  std::vector<std::string> out;
  collect_node_ids(subgraph, out);
  return out;
}

std::vector<std::string> collect_all_subgraph_ids(const std::vector<Subgraph>& subgraphs) {
  std::vector<std::string> out;
  collect_ids(subgraphs, out);
  return out;
}

Positions apply_subgraph_directions(const Positions& positions,
                                      const std::vector<Subgraph>& subgraphs,
                                      Direction diagram_direction) {
  Positions result = positions;
  for (const auto& subgraph : subgraphs) {
    apply_direction_recursive(result, subgraph, diagram_direction);
  }
  return result;
}

Positions separate_subgraphs(const Positions& positions, const Sizes& sizes,
                               const std::vector<Subgraph>& subgraphs, double padding,
                               double title_height, double gap, Direction direction, bool nested) {
  Positions result = positions;
  // With no subgraphs the copy is returned unchanged and no Separator is built.
  if (subgraphs.empty()) return result;
  Separator(result, sizes, padding, title_height, gap, direction, nested).run(subgraphs);
  return result;
}

OrderedMap<std::string, SubgraphLayout> compute_subgraph_layouts(
    const std::vector<Subgraph>& subgraphs, const OrderedMap<std::string, NodeLayout>& node_boxes,
    double padding) {
  std::vector<std::pair<std::string, SubgraphLayout>> boxes;
  // Each top-level call appends nested boxes before their holder, so the result keeps
  // inner-before-outer order.
  for (const auto& subgraph : subgraphs) compute_box(subgraph, node_boxes, padding, boxes);
  OrderedMap<std::string, SubgraphLayout> result;
  for (auto& [id, box] : boxes) result.set(id, std::move(box));
  return result;
}

// Solves a + t(b - a) = c + u(d - c) for u with 2D cross products; near-parallel lines (cross
// below 1e-12) give nothing. u may be 0 or 1, so a line through a corner meets both sides there.
std::optional<Point> line_segment_intersect(Point a, Point b, Point c, Point d) {
  double rx = b.x - a.x;
  double ry = b.y - a.y;
  double sx = d.x - c.x;
  double sy = d.y - c.y;
  double denominator = rx * sy - ry * sx;
  if (std::abs(denominator) < 1e-12) return std::nullopt;
  double u = ((c.x - a.x) * ry - (c.y - a.y) * rx) / denominator;
  if (u < 0 || u > 1) return std::nullopt;
  return Point{c.x + u * sx, c.y + u * sy};
}

// Takes the nearest crossing ahead of `inside` toward `outside`; t isn't capped at 1, so a
// crossing past `outside` still counts. With `inside` in the box, that is where the line leaves
// it. Equal points give nothing.
std::optional<Point> clip_to_rect_boundary(Point inside, Point outside, double x, double y,
                                           double width, double height) {
  double dx = outside.x - inside.x;
  double dy = outside.y - inside.y;
  if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) return std::nullopt;
  const Point corners[4] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
  const std::pair<Point, Point> sides[4] = {{corners[0], corners[3]},   // left
                                            {corners[1], corners[2]},   // right
                                            {corners[0], corners[1]},   // top
                                            {corners[3], corners[2]}};  // bottom
  // t is measured along the larger component, so the division is by the larger delta.
  bool along_x = std::abs(dx) > std::abs(dy);
  // A side a hair behind `inside` still counts (rounding), but no more than
  // half a pixel: on a line thousands of pixels long a share of it would
  // reach back to the frame's far side.
  const double behind = std::max(-0.01, -0.5 / std::max(std::abs(dx), std::abs(dy)));
  std::optional<Point> best;
  double best_t = std::numeric_limits<double>::infinity();
  for (const auto& [c, d] : sides) {
    auto hit = line_segment_intersect(inside, outside, c, d);
    if (!hit) continue;
    double t = along_x ? (hit->x - inside.x) / dx : (hit->y - inside.y) / dy;
    // Example for the allowance behind `inside`: dx 1000 gives -0.0005 (half a pixel), while dx 10
    // would give -0.05 and is capped at -0.01.
    if (t >= behind && t < best_t) {
      best_t = t;
      best = hit;
    }
  }
  return best;
}

}  // namespace skedra
