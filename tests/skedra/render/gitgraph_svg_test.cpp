/*
 * Tests for gitgraph layout and rendering: render prefixes the body with the gitGraph header,
 * parses it, lays it out with layout_gitgraph and draws it with render_gitgraph_svg. The layout
 * tests check commit coordinates, connector lines and canvas size, both with the default placement
 * and with a TextMeasurer whose widths push the columns right. The render tests match exact SVG
 * fragments for lanes, commit dots, labels and tag badges. They also check how a theme changes
 * colours and how theme strings come back after XML parsing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../xml_check.h"
#include "skedra/layout/gitgraph_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/gitgraph_parser.h"
#include "skedra/render/gitgraph_svg.h"

namespace skedra {
namespace {

// A null theme gives the built-in default colours; a copy of DEFAULT_THEME passed by pointer draws
// differently.
std::string render(const std::string& body, const Theme* theme = nullptr) {
  GitGraph graph = parse_gitgraph("gitGraph\n" + body);
  return render_gitgraph_svg(graph, layout_gitgraph(graph), theme);
}

bool has(const std::string& svg, const std::string& part) { return svg.find(part) != std::string::npos; }

// Columns step 80 from x 120 and lanes step 50 from y 40, so develop's commit is at (200, 90) and
// the merge back on main at (280, 40).
TEST(GitGraphLayout, LanesColumnsAndConnectors) {
  GitGraph graph = parse_gitgraph("gitGraph\ncommit\nbranch develop\ncommit\ncheckout main\nmerge develop");
  GitGraphLayout layout = layout_gitgraph(graph);
  ASSERT_EQ(layout.commits.size(), 3u);
  EXPECT_EQ(layout.commits[1].id, "1-develop");
  EXPECT_DOUBLE_EQ(layout.commits[1].x, 200.0);
  EXPECT_DOUBLE_EQ(layout.commits[1].y, 90.0);
  EXPECT_DOUBLE_EQ(layout.commits[2].x, 280.0);
  EXPECT_DOUBLE_EQ(layout.commits[2].y, 40.0);
  ASSERT_EQ(layout.merge_lines.size(), 1u);
  const auto& m = layout.merge_lines[0];
  // The merge line runs from the merged branch's commit to the merge commit.
  EXPECT_EQ((std::vector<double>{m.from_x, m.from_y, m.to_x, m.to_y}), (std::vector<double>{200, 90, 280, 40}));
  // main has two commits (one piece), develop one (none); no line joins a
  // branch's first commit to where it started.
  ASSERT_EQ(layout.branch_lines.size(), 1u);
  EXPECT_EQ(layout.branch_lines[0].branch, "main");
  // Width is the last column plus 80; height is the lowest lane plus 50.
  EXPECT_DOUBLE_EQ(layout.width, 360.0);
  EXPECT_DOUBLE_EQ(layout.height, 140.0);
}

TEST(GitGraphLayout, LongBranchNamesMoveTheColumnsRight) {
  TextMeasurer measurer;
  GitGraph short_names = parse_gitgraph("gitGraph\ncommit\nbranch develop\ncommit");
  // Short names leave the first column at the default 120 even with a measurer.
  EXPECT_DOUBLE_EQ(layout_gitgraph(short_names, measurer.measure_fn()).commits[0].x, 120.0);

  const std::string name = "feature/PROJ-1234-sign-in-page";
  GitGraphLayout layout = layout_gitgraph(parse_gitgraph("gitGraph\ncommit\nbranch " + name + "\ncommit"),
                                          measurer.measure_fn());
  double label_end = 10 + measurer.measure(name, 14).width * 1.1;
  // The first dot's left edge (x − 8) clears the measured label end, 10 + 1.1 × width at size 14,
  // by at least 10.
  EXPECT_GE(layout.commits[0].x - 8, label_end + 10);
  // Only the first column moves; later columns keep the 80 step.
  EXPECT_DOUBLE_EQ(layout.commits[1].x - layout.commits[0].x, 80.0);
  EXPECT_DOUBLE_EQ(layout.width, layout.commits[1].x + 80);
}

TEST(GitGraphSvg, EmptyGraph) {
  std::string svg = render("");
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\" width=\"200\" height=\"100\">\n<style>"));
  // An empty graph still draws the main lane's label, and the default theme adds no background
  // rect.
  EXPECT_TRUE(svg.ends_with("<text x=\"10.0\" y=\"44.0\" fill=\"#47d147\" class=\"gitgraph-branch-label\">main</text>\n</svg>"));
  EXPECT_FALSE(has(svg, "gitgraph-background"));
}

TEST(GitGraphSvg, CommitsLabelsAndBadges) {
  std::string svg = render(
      "commit\ncommit id: \"fix\" type: HIGHLIGHT\ncommit id: \"7-x\" type: REVERSE tag: \"v1.0.\"\n"
      "branch one\ncommit");
  EXPECT_EQ(testing::xml_error(svg), "");
  // Main is drawn twice: a lane line of width 2 across all its commits from 120 to 280, and a
  // width 3 piece from 120 to 200.
  EXPECT_TRUE(has(svg, "<line x1=\"120.0\" y1=\"40.0\" x2=\"280.0\" y2=\"40.0\" stroke=\"#47d147\" stroke-width=\"2\" class=\"gitgraph-branch-line\"/>"));
  EXPECT_TRUE(has(svg, "<line x1=\"120.0\" y1=\"40.0\" x2=\"200.0\" y2=\"40.0\" stroke=\"#47d147\" stroke-width=\"3\" class=\"gitgraph-branch-line\"/>"));
  // A single commit on a lane: a line of zero length, no piece.
  EXPECT_TRUE(has(svg, "<line x1=\"360.0\" y1=\"90.0\" x2=\"360.0\" y2=\"90.0\" stroke=\"#ff6666\" stroke-width=\"2\""));
  // The HIGHLIGHT commit gets a filled dot of radius 12 with a stroke of 3.
  EXPECT_TRUE(has(svg, "<circle cx=\"200.0\" cy=\"40.0\" r=\"12\" fill=\"#47d147\" stroke=\"#47d147\" stroke-width=\"3\" class=\"gitgraph-commit\"/>"));
  // The REVERSE commit at 280 is drawn as a white-filled dot of radius 8.
  EXPECT_TRUE(has(svg, "<circle cx=\"280.0\" cy=\"40.0\" r=\"8\" fill=\"#ffffff\" stroke=\"#47d147\" stroke-width=\"2\" class=\"gitgraph-commit\"/>"));
  EXPECT_TRUE(has(svg, "<text x=\"200.0\" y=\"25.0\" text-anchor=\"middle\" class=\"gitgraph-label\">fix</text>"));
  // Neither the id "7-x" nor main's first commit id "0-main" is drawn as a label, while "fix" is.
  EXPECT_FALSE(has(svg, ">7-x</text>"));
  EXPECT_FALSE(has(svg, ">0-main</text>"));
  // A five-character tag: a badge 47 wide, its left edge 23.5 left of the dot.
  EXPECT_TRUE(has(svg, "<rect x=\"256.5\" y=\"52.0\" width=\"47\" height=\"16\" rx=\"4\" ry=\"4\" fill=\"#ffffcc\" stroke=\"#999\" stroke-width=\"1\" class=\"gitgraph-tag-badge\"/>\n"
                       "<text x=\"280.0\" y=\"64.0\" text-anchor=\"middle\" class=\"gitgraph-tag\">v1.0.</text>"));
}

TEST(GitGraphSvg, OtherThemesLendTheirColours) {
  std::string body = "commit\nbranch a\ncommit\nbranch b\ncommit\ncheckout main\ncherry-pick id: \"1-a\"";
  std::string dark = render(body, &DARK_THEME);
  // The dark theme adds a full-size background rect.
  EXPECT_TRUE(has(dark, "<rect width=\"100%\" height=\"100%\" fill=\"#1f2020\" class=\"gitgraph-background\"/>"));
  EXPECT_TRUE(has(dark, "fill=\"#4a6785\" class=\"gitgraph-branch-label\">main<"));
  // With three branches, main and b share a colour while a gets another.
  EXPECT_TRUE(has(dark, "fill=\"#cccccc\" class=\"gitgraph-branch-label\">a<"));
  EXPECT_TRUE(has(dark, "fill=\"#4a6785\" class=\"gitgraph-branch-label\">b<"));
  // The cherry-pick is drawn as a dashed merge line in branch a's colour.
  EXPECT_TRUE(has(dark, "stroke=\"#cccccc\" stroke-width=\"2\" stroke-dasharray=\"6,4\" class=\"gitgraph-merge-line\"/>"));
  // An equal copy of the default theme is not the built-in default.
  Theme copy = DEFAULT_THEME;
  std::string copied = render(body, &copy);
  // A copy equal to DEFAULT_THEME gives main another colour than the null default does, so the
  // default is told apart by pointer, not by value.
  EXPECT_TRUE(has(copied, "fill=\"#9370DB\" class=\"gitgraph-branch-label\">main<"));
  EXPECT_TRUE(has(render(body), "fill=\"#47d147\" class=\"gitgraph-branch-label\">main<"));
}

TEST(GitGraphSvg, ThemeValuesAreEscapedLikeText) {
  Theme odd = DARK_THEME;
  // Quotes, ampersands and angle brackets in theme strings have to survive escaping.
  odd.font_family = "\"Q&A <Sans>\", serif";
  odd.text_color = odd.background_color = odd.node_stroke = odd.edge_stroke = odd.subgraph_stroke =
      odd.subgraph_fill = "var(--c, \"<&>\")";
  const testing::XmlContent content =
      testing::read_xml(render("commit tag: \"t\"\nbranch a\ncommit\ncheckout main\nmerge a", &odd));
  ASSERT_EQ(content.error, "");
  // After parsing, the background colour appears unchanged among the attribute values and the font
  // family inside some text node.
  EXPECT_NE(std::find(content.attribute_values.begin(), content.attribute_values.end(), odd.background_color),
            content.attribute_values.end());
  EXPECT_NE(std::find_if(content.texts.begin(), content.texts.end(),
                         [&](const std::string& text) { return text.find(odd.font_family) != std::string::npos; }),
            content.texts.end());
}

}  // namespace
}  // namespace skedra
