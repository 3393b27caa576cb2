#pragma once

// One horizontal lane per branch, one column per commit.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "skedra/ir/git_graph.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

struct CommitLayout {
  std::string id;
  double x = 0.0;  // centre of the dot
  double y = 0.0;
};

// A piece of a lane between two consecutive commits of its branch.
struct BranchLineSegment {
  std::string branch;
  double x1 = 0.0;
  double y = 0.0;
  double x2 = 0.0;
};

// From a merged or picked commit to the commit that takes it.
struct MergeLineSegment {
  double from_x = 0.0;
  double from_y = 0.0;
  double to_x = 0.0;
  double to_y = 0.0;
  bool is_cherry_pick = false;
};

struct GitGraphLayout {
  std::vector<CommitLayout> commits;  // text order
  std::vector<BranchLineSegment> branch_lines;
  std::vector<MergeLineSegment> merge_lines;
  std::map<std::string, std::pair<double, double>> branch_label_positions;
  std::map<std::string, double> branch_lane_y;
  double width = 0.0;
  double height = 0.0;
};

// Columns start at x 120, further right when the measuring function finds a
// branch name too wide for that margin (without one, names are not measured).
GitGraphLayout layout_gitgraph(const GitGraph& graph, const MeasureFn& measure_fn = {});

}  // namespace skedra
