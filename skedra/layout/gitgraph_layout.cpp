/*
 * Places a git graph with one horizontal lane for each name in the branch order and one column for
 * each commit in text order, so a commit's x comes from its index and its y from its branch's
 * lane. The left edge of the columns is fixed first, from the measured branch names. A single pass
 * over the commits records each position, groups commit indices by branch, and draws merge and
 * cherry-pick lines back to commits already placed. A second pass joins consecutive commits of
 * each branch into lane segments, taking branches in the order their first commit appears.
 */
#include "skedra/layout/gitgraph_layout.h"

#include <algorithm>
#include <unordered_map>

namespace skedra {
namespace {

constexpr double kXSpacing = 80.0;
constexpr double kYSpacing = 50.0;
constexpr double kLeftMargin = 120.0;
constexpr double kTopMargin = 40.0;
constexpr double kLabelX = 10.0;
// Branch names stand left of the first column in bold 14 px; a long one
// moves every column right rather than run under the commits.
constexpr double kLabelFontSize = 14.0;
constexpr double kBoldFactor = 1.1;
constexpr double kLabelGap = 20.0;

// Worked example: a name measuring 100 px gives 10 + 100 × 1.1 + 20 = 140, so the columns start at
// 140 instead of 120. Names narrower than about 81.8 px leave the margin at 120, as does a missing
// measuring function.
double first_column_x(const GitGraph& graph, const MeasureFn& measure_fn) {
  double x = kLeftMargin;
  if (!measure_fn) return x;
  for (const auto& branch : graph.branch_order) {
    x = std::max(x, kLabelX + measure_fn(branch, kLabelFontSize).width * kBoldFactor + kLabelGap);
  }
  return x;
}

}  // namespace

GitGraphLayout layout_gitgraph(const GitGraph& graph, const MeasureFn& measure_fn) {
  GitGraphLayout layout;
  const double left = first_column_x(graph, measure_fn);
  // Starts at the top margin, so an empty branch order still gives a height of 40 + 50 = 90.
  double lowest_lane = kTopMargin;
  for (std::size_t i = 0; i < graph.branch_order.size(); ++i) {
    double y = kTopMargin + kYSpacing * static_cast<double>(i);
    // A name listed twice keeps its first lane.
    if (layout.branch_lane_y.emplace(graph.branch_order[i], y).second) {
      layout.branch_label_positions.emplace(graph.branch_order[i], std::pair{kLabelX, y});
    }
    lowest_lane = std::max(lowest_lane, y);
  }

  // Positions of the commits met so far: a parent or a picked commit is
  // always written before the commit that names it.
  std::unordered_map<std::string, std::size_t> placed;
  std::vector<std::string> branch_first_order;
  std::unordered_map<std::string, std::vector<std::size_t>> by_branch;
  double rightmost = 0.0;
  for (std::size_t k = 0; k < graph.commits.size(); ++k) {
    const GitCommit& commit = graph.commits[k];
    auto lane = layout.branch_lane_y.find(commit.branch);
    // A commit whose branch is not in the branch order falls back to the top lane at y 40.
    double y = lane == layout.branch_lane_y.end() ? kTopMargin : lane->second;
    // With the columns starting at 120, commit 0 stands at 120 and commit 2 at 280.
    double x = left + kXSpacing * static_cast<double>(k);
    layout.commits.push_back({commit.id, x, y});
    rightmost = std::max(rightmost, x);

    auto& on_branch = by_branch[commit.branch];
    if (on_branch.empty()) branch_first_order.push_back(commit.branch);
    on_branch.push_back(k);

    auto connect = [&](const std::string& from, bool cherry_pick) {
      auto source = placed.find(from);
      // A parent or picked commit not met earlier in the text draws no line.
      if (source == placed.end()) return;
      const CommitLayout& s = layout.commits[source->second];
      layout.merge_lines.push_back({s.x, s.y, x, y, cherry_pick});
    };
    // Only the second parent of a merge with exactly two parents gets a line; merges with any
    // other parent count draw none.
    if (commit.is_merge && commit.parents.size() == 2) connect(commit.parents[1], false);
    if (!commit.cherry_picked_from.empty()) connect(commit.cherry_picked_from, true);
    // Written after connecting, so a commit never links to itself; a repeated id points later
    // lines at its latest commit.
    placed[commit.id] = k;
  }

  for (const auto& branch : branch_first_order) {
    const auto& indices = by_branch[branch];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const CommitLayout& a = layout.commits[indices[i - 1]];
      const CommitLayout& b = layout.commits[indices[i]];
      layout.branch_lines.push_back({branch, a.x, a.y, b.x});
    }
  }
  // One spacing is left past the last column; with no commits the width is a fixed 200.
  layout.width = graph.commits.empty() ? 200.0 : rightmost + kXSpacing;
  layout.height = lowest_lane + kYSpacing;
  return layout;
}

}  // namespace skedra
