/*
 * Tests the mindmap pipeline from text to SVG: a body gets the "mindmap" header, is parsed, is
 * laid out with the default text measurer and is rendered. The layout tests check node sizes and
 * where nodes sit around the root, read as offsets from the root's centre. The SVG tests search
 * the rendered text for exact attribute runs that show shape, colour, escaping and drawing order.
 * lighten_color is also checked on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../xml_check.h"
#include "skedra/layout/mindmap_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/mindmap_parser.h"
#include "skedra/render/mindmap_svg.h"

namespace skedra {
namespace {

// Returns only the layout. Callers pass the node lines without the header.
MindmapLayoutResult lay(const std::string& body) {
  TextMeasurer measurer;
  return layout_mindmap(parse_mindmap("mindmap\n" + body), measurer.measure_fn());
}

std::string render(const std::string& body) {
  TextMeasurer measurer;
  // The parsed diagram is kept in d because render_mindmap_svg takes both the diagram and the
  // layout made from it.
  MindmapDiagram d = parse_mindmap("mindmap\n" + body);
  return render_mindmap_svg(d, layout_mindmap(d, measurer.measure_fn()));
}

bool has(const std::string& svg, const std::string& part) { return svg.find(part) != std::string::npos; }

// Offset of a node's centre from the root's.
std::pair<double, double> offset(const MindmapLayoutResult& l, const std::string& id) {
  // The root is taken to be the first laid-out node, and id must name a laid-out node. Offsets are
  // in SVG axes, so a negative y is above the root.
  const auto* root = &l.nodes.front();
  const auto* node = l.find(id);
  return {node->x - root->x, node->y - root->y};
}

// Traced numbers: the node is 60 wide (the minimum) and 19.6 + 24 = 43.6 high. Its centre is 40 +
// 60/2 = 70 across and 40 + 21.8 down. The layout is 60 + 2×40 = 140 by 43.6 + 80 = 123.6, while
// the rendered canvas is 200 by 200.
TEST(MindmapLayout, RootAloneIsFramedBy40) {
  MindmapLayoutResult l = lay("r");
  ASSERT_EQ(l.nodes.size(), 1u);
  EXPECT_DOUBLE_EQ(l.nodes[0].width, 60.0);  // "r" is 8.4 px wide at 14: the minimum
  EXPECT_DOUBLE_EQ(l.nodes[0].height, 19.6 + 24.0);
  EXPECT_DOUBLE_EQ(l.nodes[0].x, 70.0);
  EXPECT_DOUBLE_EQ(l.nodes[0].y, 40.0 + 43.6 / 2);
  EXPECT_DOUBLE_EQ(l.width, 140.0);
  EXPECT_DOUBLE_EQ(l.height, 123.6);
  EXPECT_TRUE(render("r").starts_with(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 200\" width=\"200\" height=\"200\">"));
}

TEST(MindmapLayout, SectorsFollowSubtreeWeights) {
  // Compares an offset pair with the expected point within 1e-9 on each axis.
  auto near = [](std::pair<double, double> got, double x, double y) {
    return std::abs(got.first - x) < 1e-9 && std::abs(got.second - y) < 1e-9;
  };
  // A lone child takes the whole circle, starting at -pi, so its middle is angle 0: 160 to the
  // right.
  EXPECT_TRUE(near(offset(lay("r\n  a"), "a"), 160, 0));
  // Two equal leaves split the circle into halves with middles at -pi/2 and pi/2: straight up and
  // straight down, 160 away.
  MindmapLayoutResult two = lay("r\n  a\n  b");
  EXPECT_TRUE(near(offset(two, "a"), 0, -160));
  EXPECT_TRUE(near(offset(two, "b"), 0, 160));
  // With four equal leaves, the first takes [-pi, -pi/2], with its middle at -3pi/4. Cos and sin
  // there are both -1/√2, so each axis is -160/√2.
  double d = 160 / std::sqrt(2.0);
  EXPECT_TRUE(near(offset(lay("r\n  a\n  b\n  c\n  e"), "a"), -d, -d));
  // A child with three descendants beside a leaf gets four fifths of the
  // circle: its middle lies at -pi + 0.4 x 2 pi.
  MindmapLayoutResult heavy = lay("r\n  a\n    a1\n    a2\n    a3\n  b");
  double angle = -M_PI + 0.8 * M_PI;
  EXPECT_TRUE(near(offset(heavy, "a"), 160 * std::cos(angle), 160 * std::sin(angle)));
  // A grandchild stands 300 from its parent.
  MindmapLayoutResult deep = lay("r\n  a\n    g");
  // The distance is taken from the parent a, not from the root.
  auto [ax, ay] = offset(deep, "a");
  auto [gx, gy] = offset(deep, "g");
  EXPECT_NEAR(std::hypot(gx - ax, gy - ay), 300.0, 1e-9);
}

TEST(MindmapLayout, DuplicateIdsKeepTheirOwnPlaces) {
  MindmapLayoutResult l = lay("r\n  same\n  same");
  ASSERT_EQ(l.nodes.size(), 3u);
  // Two equal leaves sit at ±160 vertically, 320 apart, so each duplicate keeps a place of its
  // own.
  EXPECT_GT(std::abs(l.nodes[1].y - l.nodes[2].y), 100.0);
  std::string svg = render("r\n  same\n  same");
  // Different first and last matches mean at least two label texts carry the same data-node-id.
  EXPECT_NE(svg.find("data-node-id=\"same\">same</text>"), svg.rfind("data-node-id=\"same\">same</text>"));
}

// Builds a root with five shaped children and six plain ones, eleven in all, plus one grandchild
// under the last of them.
TEST(MindmapSvg, ShapesColoursAndOrder) {
  std::string body = "root((Root))\n";
  const char* shapes[] = {"a(round)", "b[box]", "c))cloud((", "d((disc))", "e plain \"q\""};
  for (const char* s : shapes) body += std::string("  ") + s + "\n";
  for (int i = 0; i < 6; ++i) body += "  n" + std::to_string(i) + "\n";
  body += "    deep\n";  // under n5, the eleventh child
  std::string svg = render(body);
  // An empty string from xml_error means the document parsed as XML.
  EXPECT_EQ(testing::xml_error(svg), "");
  EXPECT_TRUE(has(svg, "fill=\"#f0f0f0\" stroke=\"#333\" stroke-width=\"2\" class=\"mindmap-node\" data-node-id=\"root\"/>"));
  // The filled colour is the stroke colour lightened by half, the same pair checked in
  // LightenColor.
  EXPECT_TRUE(has(svg, " rx=\"12\" ry=\"12\" fill=\"#a2b8d3\" stroke=\"#4572A7\" stroke-width=\"2\" class=\"mindmap-node\" data-node-id=\"a\"/>"));
  EXPECT_TRUE(has(svg, "\" fill=\"#d4a2a1\" stroke=\"#AA4643\" stroke-width=\"2\" class=\"mindmap-node\" data-node-id=\"b\"/>"));
  EXPECT_TRUE(has(svg, "<ellipse "));
  EXPECT_TRUE(has(svg, "stroke-width=\"2\" stroke-dasharray=\"8,4\" class=\"mindmap-node\" data-node-id=\"c\"/>"));
  EXPECT_TRUE(has(svg, " rx=\"6\" ry=\"6\" fill=\"#9ecad6\" stroke=\"#3D96AE\""));
  // In the id, spaces become underscores and quotes become &quot;. The text content keeps the
  // quotes as written.
  EXPECT_TRUE(has(svg, "data-node-id=\"e_plain_&quot;q&quot;\">e plain \"q\"</text>"));
  // The eleventh child and its subtree take the first colour again.
  EXPECT_TRUE(has(svg, "stroke=\"#4572A7\" stroke-width=\"2.5\" stroke-linecap=\"round\" class=\"mindmap-branch\" data-node-id=\"n5\"/>"));
  EXPECT_TRUE(has(svg, "stroke=\"#4572A7\" stroke-width=\"2.5\" stroke-linecap=\"round\" class=\"mindmap-branch\" data-node-id=\"deep\"/>"));
  // Every branch comes before the first node shape.
  EXPECT_LT(svg.rfind("class=\"mindmap-branch\""), svg.find("class=\"mindmap-node\""));
}

TEST(MindmapSvg, LightenColor) {
  // Each channel moves halfway to 255, dropping the fraction: 0x45 = 69 gives 69 + 93 = 162 =
  // 0xa2, and 0x72 = 114 gives 184.5, which becomes 184 = 0xb8.
  EXPECT_EQ(lighten_color("#4572A7", 0.5), "#a2b8d3");
  // Without a factor, black becomes 0x4c (76) in each channel.
  EXPECT_EQ(lighten_color("#000000"), "#4c4c4c");
  EXPECT_EQ(lighten_color("#FFFFFF", 0.5), "#ffffff");
}

}  // namespace
}  // namespace skedra
