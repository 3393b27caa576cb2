#pragma once

// Places a state diagram on the layered engine: states become nodes,
// composite states groups around their children, transitions edges. Then
// pseudo-states shrink to their own small shapes, edge ends follow them, and
// transitions into or out of a composite end on the composite's border.
//
// Composites may nest to any depth. Every composite gets a box inside its
// parent's; a transition naming a composite is carried by the composite's
// entry or exit state, followed down through nested composites to a plain
// state, so every edge joins two placed nodes.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "skedra/ir/diagram.h"
#include "skedra/ir/state_model.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

inline constexpr double kStartEndSize = 20.0;
inline constexpr double kForkJoinWidth = 80.0;
inline constexpr double kForkJoinHeight = 8.0;
inline constexpr double kChoiceSize = 30.0;

// Every state of the tree by id; where an id occurs twice, the first met
// walking the tree depth first in order. Points into `diagram`.
std::unordered_map<std::string, const State*> index_states(const StateDiagram& diagram);

struct StateGraph {
  Diagram graph;
  // Composite id -> the direct child that carries transitions into / out of it.
  std::map<std::string, std::string> composite_entry;
  std::map<std::string, std::string> composite_exit;
  // Composite ids, outer ones before the ones they hold.
  std::vector<std::string> composites;
  // State id -> the composite that holds it directly.
  std::map<std::string, std::string> parent;
  // Composites with a transition to themselves, drawn as a loop on their
  // frame; the graph holds no edge for it.
  std::vector<std::string> composite_loops;
  // The edges (carrying states' ids) of transitions that name the carrying
  // state itself at their start (end): such a line leaves (enters) that
  // state, not the frame of a composite the state carries lines for.
  std::set<std::pair<std::string, std::string>> plain_starts;
  std::set<std::pair<std::string, std::string>> plain_ends;
  // Transitions between a composite and a state (or composite) it holds,
  // drawn from the inner box to the composite's frame. The graph holds, in
  // place of each, an unseen node of the composite (`anchor`) in the layer
  // below the inner box and an edge to it, so that the frame leaves the line
  // and its label their room there; neither is drawn.
  struct FrameLink {
    std::string source;
    std::string target;
    bool inner_is_source = false;
    std::string anchor;
  };
  std::vector<FrameLink> frame_links;

  // The plain state that carries a transition into (out of) `id`: `id`
  // itself unless it is a composite.
  std::string entry_state(const std::string& id) const;
  std::string exit_state(const std::string& id) const;
  // The composites that hold `id` at any depth; the views point into
  // `parent`.
  std::unordered_set<std::string_view> holders_of(const std::string& id) const;
};

StateGraph state_diagram_to_flowchart(const StateDiagram& diagram);

// Cuts a line where it last enters `frame` (first leaves it, for the line's
// start, `at_end` false): the points inside are dropped and the end lies on
// the border where the line itself crosses it. A line inside all along is
// left as it is.
void cut_at_frame(std::vector<Point>& points, const SubgraphLayout& frame, bool at_end);

// Without a config: top to bottom, gaps 40 and 30. `subgraphs` holds a box
// for every composite; `nodes` one for every other state; `edges` one per
// routed transition, and a loop round the frame's corner (keyed by the
// composite's id at both ends) for a composite's transition to itself, and
// a line from the inner box to the frame (keyed by the transition's own
// ends) for a transition between a composite and what it holds.
LayoutResult layout_state_diagram(const StateDiagram& diagram, const MeasureFn& measure_fn,
                                  const std::optional<LayoutConfig>& config = std::nullopt);

}  // namespace skedra
