/*
 * Writes a git graph as one SVG string. It pairs each commit the layout placed with the graph's
 * commit of the same id, so only commits found in both are drawn. It writes them in painting
 * order: lane lines, branch pieces, merge and cherry-pick connectors, commit dots, id labels, tag
 * badges and branch names, so later marks cover earlier ones. Every branch colour comes from one
 * lookup by the branch's position in `branch_order`.
 */
#include "skedra/render/gitgraph_svg.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "skedra/render/text_svg.h"

namespace skedra {
namespace {

// The built-in palette has eight entries. Branches past the eighth reuse it from the start.
constexpr std::array<std::string_view, 8> kBranchColors{
    "#47d147", "#ff6666", "#6699ff", "#ffcc00", "#cc66ff", "#ff9933", "#33cccc", "#ff6699"};
constexpr std::string_view kNormalRadius = "8";
constexpr std::string_view kHighlightRadius = "12";
constexpr std::string_view kReverseFill = "#ffffff";

// Either way the list holds eight colours, so the modulo in `color_of` sees the same count for
// every theme.
std::vector<std::string> themed_branch_colors(const Theme& theme) {
  std::vector<std::string> colors;
  if (&theme == &DEFAULT_THEME) {
    colors.assign(kBranchColors.begin(), kBranchColors.end());
    return colors;
  }
  // A custom theme replaces only the first three branch colours with its own strokes. Branches
  // four to eight keep the built-in entries from index 3 on.
  colors = {escape_quoted(theme.node_stroke), escape_quoted(theme.edge_stroke), escape_quoted(theme.subgraph_stroke)};
  colors.insert(colors.end(), kBranchColors.begin() + 3, kBranchColors.end());
  return colors;
}

// "<digits>-<anything>": the form of automatic ids, which are not shown.
bool is_auto_id(std::string_view id) {
  // "12-abc" is automatic; "-x", "abc" and "a1-b" are not, since a leading dash, no dash or a
  // non-digit before the dash each fail.
  std::size_t dash = id.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  return std::all_of(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(dash),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string f1(double value) { return fixed(value, 1); }

}  // namespace

std::string render_gitgraph_svg(const GitGraph& graph, const GitGraphLayout& layout, const Theme* theme) {
  const Theme& t = theme != nullptr ? *theme : DEFAULT_THEME;
  const bool builtin_default = &t == &DEFAULT_THEME;
  const std::vector<std::string> colors = themed_branch_colors(t);
  // Theme values go into attributes and the style sheet as they are given, so
  // they are escaped like any text.
  const std::string connector = builtin_default ? "#999" : escape_quoted(t.edge_stroke);
  const std::string badge_fill = builtin_default ? "#ffffcc" : escape_quoted(t.subgraph_fill);
  const std::string badge_stroke = builtin_default ? "#999" : escape_quoted(t.subgraph_stroke);
  const std::string font_family = escape_text(t.font_family);
  const std::string text_color = escape_text(t.text_color);

  // A branch name repeated in `branch_order` keeps its first position, because emplace leaves an
  // existing key alone.
  std::unordered_map<std::string, std::size_t> lane_index;
  for (std::size_t i = 0; i < graph.branch_order.size(); ++i) lane_index.emplace(graph.branch_order[i], i);
  // A branch missing from `branch_order` takes the first colour. With eight colours, the branch at
  // index 9 takes colours[1].
  auto color_of = [&](const std::string& branch) -> const std::string& {
    auto found = lane_index.find(branch);
    return colors[(found == lane_index.end() ? 0 : found->second) % colors.size()];
  };
  std::unordered_map<std::string, const GitCommit*> by_id;
  // Where two commits share an id, the later one wins.
  for (const auto& commit : graph.commits) by_id[commit.id] = &commit;
  struct Drawn {
    const CommitLayout* place;
    const GitCommit* commit;
  };
  std::vector<Drawn> drawn;
  // Drawn commits follow the layout's order, and every later pass keeps that order.
  for (const auto& place : layout.commits) {
    auto found = by_id.find(place.id);
    if (found != by_id.end()) drawn.push_back({&place, found->second});
  }

  // The canvas is never smaller than 200 by 100, even for an empty layout.
  const std::string w = whole(std::max(layout.width, 200.0));
  const std::string h = whole(std::max(layout.height, 100.0));
  TextSvg svg;
  svg.line("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h + "\" width=\"" + w +
           "\" height=\"" + h + "\">");
  // Only the exact string "white" skips the background rectangle.
  if (t.background_color != "white") {
    svg.line("<rect width=\"100%\" height=\"100%\" fill=\"" + escape_quoted(t.background_color) +
             "\" class=\"gitgraph-background\"/>");
  }
  svg.line("<style>");
  svg.line(".gitgraph-label { font-family: " + font_family + "; font-size: 12px; fill: " + text_color + "; }");
  svg.line(".gitgraph-branch-label { font-family: " + font_family + "; font-size: 14px; font-weight: bold; }");
  svg.line(".gitgraph-tag { font-family: " + font_family + "; font-size: 11px; fill: " + text_color + "; }");
  svg.line("</style>");

  // Each lane's first and last commit, gathered in one pass: a graph of many
  // branches must not look through every commit once per branch.
  std::unordered_map<std::string_view, std::pair<double, double>> lane_span;
  for (const auto& d : drawn) {
    // A lane's first commit sets both ends of its span. Later commits only widen it, e.g. x 50,
    // 20, 80 gives 20 to 80.
    auto [span, added] = lane_span.try_emplace(d.commit->branch, d.place->x, d.place->x);
    if (added) continue;
    span->second.first = std::min(span->second.first, d.place->x);
    span->second.second = std::max(span->second.second, d.place->x);
  }
  // A lane line needs both a lane height and at least one drawn commit on the branch. Its thinner
  // stroke runs from the leftmost commit to the rightmost.
  for (const auto& branch : graph.branch_order) {
    auto lane = layout.branch_lane_y.find(branch);
    if (lane == layout.branch_lane_y.end()) continue;
    auto span = lane_span.find(branch);
    if (span == lane_span.end()) continue;
    const auto [lo, hi] = span->second;
    svg.line("<line x1=\"" + f1(lo) + "\" y1=\"" + f1(lane->second) + "\" x2=\"" + f1(hi) + "\" y2=\"" +
             f1(lane->second) + "\" stroke=\"" + color_of(branch) +
             "\" stroke-width=\"2\" class=\"gitgraph-branch-line\"/>");
  }
  for (const auto& piece : layout.branch_lines) {
    svg.line("<line x1=\"" + f1(piece.x1) + "\" y1=\"" + f1(piece.y) + "\" x2=\"" + f1(piece.x2) + "\" y2=\"" +
             f1(piece.y) + "\" stroke=\"" + color_of(piece.branch) +
             "\" stroke-width=\"3\" class=\"gitgraph-branch-line\"/>");
  }
  for (const auto& link : layout.merge_lines) {
    svg.line("<line x1=\"" + f1(link.from_x) + "\" y1=\"" + f1(link.from_y) + "\" x2=\"" + f1(link.to_x) +
             "\" y2=\"" + f1(link.to_y) + "\" stroke=\"" + connector + "\" stroke-width=\"2\"" +
             (link.is_cherry_pick ? " stroke-dasharray=\"6,4\"" : "") + " class=\"gitgraph-merge-line\"/>");
  }
  // Highlighted commits get radius 12 and stroke 3. Reversed commits keep the branch colour as
  // their stroke but a white fill.
  for (const auto& d : drawn) {
    bool highlight = d.commit->commit_type == CommitType::HIGHLIGHT;
    const std::string& color = color_of(d.commit->branch);
    std::string fill = d.commit->commit_type == CommitType::REVERSE ? std::string(kReverseFill) : color;
    svg.line("<circle cx=\"" + f1(d.place->x) + "\" cy=\"" + f1(d.place->y) + "\" r=\"" +
             std::string(highlight ? kHighlightRadius : kNormalRadius) + "\" fill=\"" + fill + "\" stroke=\"" + color +
             "\" stroke-width=\"" + (highlight ? "3" : "2") + "\" class=\"gitgraph-commit\"/>");
  }
  for (const auto& d : drawn) {
    // Ids are written 15 above the dot, except for automatic ones.
    if (is_auto_id(d.commit->id)) continue;
    svg.line("<text x=\"" + f1(d.place->x) + "\" y=\"" + f1(d.place->y - 15) +
             "\" text-anchor=\"middle\" class=\"gitgraph-label\">" + escape_text(d.commit->id) + "</text>");
  }
  for (const auto& d : drawn) {
    if (d.commit->tag.empty()) continue;
    std::size_t length = 0;
    // Counts code points by skipping UTF-8 continuation bytes. "v1.0" has 4, giving a badge 40
    // wide centred on the commit.
    for (unsigned char c : d.commit->tag) length += (c & 0xC0) != 0x80 ? 1 : 0;
    double badge = 7.0 * static_cast<double>(length) + 12.0;
    // The badge spans y+12 to y+28 below the dot, with its text baseline at y+24.
    double line = d.place->y + 22;
    svg.line("<rect x=\"" + f1(d.place->x - badge / 2) + "\" y=\"" + f1(line - 10) + "\" width=\"" +
             whole(badge) + "\" height=\"16\" rx=\"4\" ry=\"4\" fill=\"" + badge_fill + "\" stroke=\"" +
             badge_stroke + "\" stroke-width=\"1\" class=\"gitgraph-tag-badge\"/>");
    svg.line("<text x=\"" + f1(d.place->x) + "\" y=\"" + f1(line + 2) +
             "\" text-anchor=\"middle\" class=\"gitgraph-tag\">" + escape_text(d.commit->tag) + "</text>");
  }
  // Branch names are written last, at the left edge, 4 below their lane's height, coloured like
  // the lane.
  for (const auto& branch : graph.branch_order) {
    auto lane = layout.branch_lane_y.find(branch);
    if (lane == layout.branch_lane_y.end()) continue;
    svg.line("<text x=\"10.0\" y=\"" + f1(lane->second + 4) + "\" fill=\"" + color_of(branch) +
             "\" class=\"gitgraph-branch-label\">" + escape_text(branch) + "</text>");
  }
  svg.line("</svg>");
  return svg.finish();
}

}  // namespace skedra
