#include "skedra/render/flowchart_svg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <unistd.h>

#include "../xml_check.h"
#include "skedra/icons/icon_registry.h"
#include "skedra/layout/flowchart_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/flowchart_parser.h"
#include "skedra/skedra.h"

namespace skedra {
namespace {

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

LayoutResult two_node_layout() {
  LayoutResult layout;
  layout.nodes.set("A", {0, 0, 70, 42});
  layout.nodes.set("B", {0, 82, 70, 42});
  layout.edges.push_back({{{35, 42}, {35, 82}}, "A", "B"});
  layout.width = 70;
  layout.height = 124;
  layout.subgraphs = OrderedMap<std::string, SubgraphLayout>{};
  return layout;
}

Diagram two_node_diagram() {
  Diagram diagram;
  diagram.nodes = {Node{.id = "A", .label = "A"}, Node{.id = "B", .label = "B"}};
  diagram.edges = {Edge{.source = "A", .target = "B"}};
  return diagram;
}

TEST(FlowchartSvg, SingleNodeViewBoxIsPaddedByEight) {
  Diagram diagram;
  diagram.nodes = {Node{.id = "A", .label = "A"}};
  LayoutResult layout;
  layout.nodes.set("A", {0, 0, 70, 42});
  layout.width = 70;
  layout.height = 42;
  layout.subgraphs = OrderedMap<std::string, SubgraphLayout>{};
  std::string svg = render_svg(diagram, layout);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-8.0 -8.0 86 58\" "
                      "width=\"86\" height=\"58\" style=\"background-color: white\">", 0), 0u)
      << svg;
  EXPECT_EQ(testing::xml_error(svg), "");
  EXPECT_NE(svg.find("<g class=\"node\" data-node-id=\"A\">\n"
                     "    <rect x=\"0.0\" y=\"0.0\" width=\"70.0\" height=\"42.0\" />\n"
                     "    <text x=\"35\" y=\"21\" text-anchor=\"middle\" dominant-baseline=\"central\""),
            std::string::npos)
      << svg;
}

TEST(FlowchartSvg, DocumentOrderAndCss) {
  auto diagram = two_node_diagram();
  diagram.edges[0].label = "go";
  std::string svg = render_svg(diagram, two_node_layout());
  auto defs = svg.find("<defs>");
  auto style = svg.find("<style>");
  auto edge = svg.find("<g class=\"edge\"");
  auto node = svg.find("<g class=\"node\"");
  auto label = svg.find("<g class=\"edge-label\"");
  EXPECT_LT(defs, style);
  EXPECT_LT(style, edge);
  EXPECT_LT(edge, node);
  EXPECT_LT(node, label);
  EXPECT_NE(svg.find("<style>.node rect, .node polygon, .node circle, .node &gt; path, .node line "
                     "{ fill: #ECECFF; stroke: #9370DB; stroke-width: 1; }\n"),
            std::string::npos);
  EXPECT_NE(svg.find(".subgraph text { fill: #333333; font-family: "), std::string::npos);
  // The label group holds a self-closed rect, then the text. At the line's
  // middle (y 62) the label would meet the arrowhead (y 74 to 82): it sits
  // 4 higher, clear of both node boxes.
  EXPECT_NE(svg.find("<g class=\"edge-label\" data-edge-source=\"A\" data-edge-target=\"B\">\n"
                     "    <rect x=\"24.0\" y=\"46.0\" width=\"22.0\" height=\"24.0\" fill=\"rgba(232,232,232,0.8)\" stroke=\"none\" />\n"
                     "    <text x=\"35.0\" y=\"58.0\" text-anchor=\"middle\" dominant-baseline=\"central\">go</text>"),
            std::string::npos)
      << svg;
  // The label is drawn once, on top, not inside the edge group.
  EXPECT_EQ(count(svg, ">go<"), 1u);
  EXPECT_EQ(testing::xml_error(svg), "");
}

TEST(FlowchartSvg, LabelOutsideTheLayoutWidensTheViewBox) {
  auto diagram = two_node_diagram();
  diagram.edges[0].label = std::string(30, 'x');  // 218 wide, centred at x 35
  std::string svg = render_svg(diagram, two_node_layout());
  EXPECT_NE(svg.find("viewBox=\"-82.0 -8.0 234 140\""), std::string::npos) << svg.substr(0, 200);
  diagram.edges[0].label = "x";
  svg = render_svg(diagram, two_node_layout());
  EXPECT_NE(svg.find("viewBox=\"-8.0 -8.0 86 140\""), std::string::npos) << svg.substr(0, 200);
}

TEST(FlowchartSvg, EdgesBothWaysAreMovedApart) {
  auto diagram = two_node_diagram();
  diagram.edges.push_back(Edge{.source = "B", .target = "A"});
  auto layout = two_node_layout();
  layout.edges.push_back({{{35, 82}, {35, 42}}, "B", "A"});
  std::string svg = render_svg(diagram, layout);
  EXPECT_NE(svg.find("d=\"M39.0,42.0 L39.0,74.0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("d=\"M31.0,82.0 L31.0,50.0\""), std::string::npos) << svg;
}

TEST(FlowchartSvg, RepeatedEdgesWithDifferentLabelsKeepEveryLabel) {
  auto diagram = two_node_diagram();
  diagram.edges[0].label = "yes";
  diagram.edges.push_back(Edge{.source = "A", .target = "B", .label = "no"});
  diagram.edges.push_back(Edge{.source = "A", .target = "B", .label = "yes"});
  std::string svg = render_svg(diagram, two_node_layout());
  // One line for each way the edges are written: "yes" twice is one.
  EXPECT_EQ(count(svg, "<g class=\"edge\""), 2u);
  EXPECT_EQ(count(svg, ">yes</text>"), 1u);
  EXPECT_EQ(count(svg, ">no</text>"), 1u);
  EXPECT_EQ(count(svg, "class=\"edge-label\""), 2u);
}

// `lines` labelled edges from A to B, drawn.
FlowchartDrawing drawn_bundle(int lines) {
  std::string source = "flowchart LR\n";
  for (int i = 0; i < lines; ++i) source += "A -->|e" + std::to_string(i) + "| B\n";
  Diagram diagram = parse_flowchart(source);
  return draw_flowchart(diagram, layout_flowchart(diagram, TextMeasurer().measure_fn()));
}

// Hundreds of labelled lines between the same two nodes: no label finds a
// spot by its own line, and their search stops within the budget's fixed
// part instead of spending the part that every line adds.
TEST(FlowchartSvg, LabelsOfManyLinesBetweenTwoNodesSpendOnlyTheFixedBudget) {
  FlowchartDrawing drawing = drawn_bundle(400);
  EXPECT_EQ(drawing.labels, 400u);
  EXPECT_EQ(drawing.labels_astray, 400u);
  EXPECT_FALSE(drawing.search_spent);
  EXPECT_LT(drawing.search_share, 0.6);
  EXPECT_EQ(count(drawing.svg, "class=\"edge-label\""), 400u);
}

// Sixty labelled lines between two nodes are drawn as a few lines each
// carrying several. A crowd's labels do not search the wide grid round their
// lines; once a round of them, one for each line, found no spot by its own
// line, the rest look only where no such spot is needed, and once a round
// found no free spot at all, the rest go straight to the column: the crowd
// spends a small share of what it may.
TEST(FlowchartSvg, ACrowdWhoseLinesLeaveNoRoomStopsLookingByThem) {
  FlowchartDrawing drawing = drawn_bundle(60);
  EXPECT_EQ(drawing.labels_astray, 60u);
  EXPECT_FALSE(drawing.search_spent);
  EXPECT_LT(drawing.search_share, 0.2) << drawing.search_share;
  EXPECT_EQ(count(drawing.svg, "class=\"edge-label\""), 60u);
}

// More labelled lines between two nodes than get lines of their own share
// lines: they are a crowd, and its labels that found no spot by their own
// line are counted apart (wider gaps between layers would give the crowd no
// more lines). Their twin lines shadow each other nearly end to end, so
// that their searches by their own lines stay short.
TEST(FlowchartSvg, APairWithMoreLabelledLinesThanOwnLinesIsACrowd) {
  for (int lines : {9, 12, 16, 20}) {
    FlowchartDrawing drawing = drawn_bundle(lines);
    EXPECT_GT(drawing.labels_astray, 0u) << lines << " lines";
    EXPECT_EQ(drawing.crowd_labels_astray, drawing.labels_astray) << lines << " lines";
    EXPECT_LT(drawing.search_share, 0.05) << lines << " lines";
  }
  EXPECT_EQ(drawn_bundle(8).crowd_labels_astray, 0u);
}

// A chart whose only labels astray are a crowd's is drawn from its first
// layout: wider gaps between layers would give the crowd no more lines.
TEST(FlowchartSvg, ACrowdAloneDoesNotLayTheChartOutAgain) {
  std::string source = "flowchart LR\n";
  for (int i = 0; i < 9; ++i) source += "A -->|e" + std::to_string(i) + "| B\n";
  FlowchartDrawing first = drawn_bundle(9);
  ASSERT_GT(first.crowd_labels_astray, 0u);
  EXPECT_EQ(render_diagram(source), first.svg);
}

// Every line of a cross product of twenty nodes by twenty carries a label.
// Past the first few, none finds a spot by its own line, and the rest look
// for none, nor for spots clear of every other line: they stay by the chart.
// Before, the searches spent the budget on the first fifteen and left most
// of the rest in a column ten thousand pixels tall.
TEST(FlowchartSvg, LabelsOfACrossProductStopLookingByTheirLinesAndStayByTheChart) {
  std::string from;
  std::string to;
  for (int i = 0; i < 20; ++i) {
    from += (i == 0 ? "a" : " & a") + std::to_string(i);
    to += (i == 0 ? "b" : " & b") + std::to_string(i);
  }
  Diagram diagram = parse_flowchart("flowchart TD\n" + from + " -->|x| " + to + "\n");
  LayoutResult layout = layout_flowchart(diagram, TextMeasurer().measure_fn());
  FlowchartDrawing drawing = draw_flowchart(diagram, layout);
  EXPECT_EQ(drawing.labels, 400u);
  EXPECT_FALSE(drawing.search_spent);
  std::smatch box;
  ASSERT_TRUE(std::regex_search(drawing.svg, box, std::regex(R"re(viewBox="\S+ \S+ (\S+) (\S+)")re")));
  EXPECT_LT(std::stod(box[2].str()), 3 * layout.height) << box[0];
  EXPECT_LT(std::stod(box[1].str()), layout.width + 100) << box[0];
}

TEST(FlowchartSvg, LabelledLoopsEachKeepTheirOwnLabel) {
  Diagram diagram;
  diagram.nodes = {Node{.id = "A", .label = "A"}};
  diagram.edges = {Edge{.source = "A", .target = "A", .label = "again"},
                   Edge{.source = "A", .target = "A", .label = "retry"}};
  LayoutResult layout;
  layout.nodes.set("A", {0, 0, 70, 42});
  std::vector<Point> loop(13, Point{10, 50});
  layout.edges = {{loop, "A", "A"}, {loop, "A", "A"}};
  layout.width = 70;
  layout.height = 120;
  layout.subgraphs = OrderedMap<std::string, SubgraphLayout>{};
  std::string svg = render_svg(diagram, layout);
  EXPECT_EQ(count(svg, ">again</text>"), 1u);
  EXPECT_EQ(count(svg, ">retry</text>"), 1u);
}

TEST(FlowchartSvg, LineBreaksGiveAbsoluteTspans) {
  for (const char* label : {"one<br/>two<br/>three", "one<br>two<br />three"}) {
    Diagram diagram;
    diagram.nodes = {Node{.id = "A", .label = label}};
    LayoutResult layout;
    layout.nodes.set("A", {0, 0, 100, 100});
    layout.width = 100;
    layout.height = 100;
    std::string svg = render_svg(diagram, layout);
    EXPECT_NE(svg.find("<text x=\"50\" y=\"27.6\" text-anchor=\"middle\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<tspan x=\"50\" y=\"27.6\">one</tspan>\n"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<tspan x=\"50\" y=\"50\">two</tspan>\n"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<tspan x=\"50\" y=\"72.4\">three</tspan>\n"), std::string::npos) << svg;
  }
}

TEST(FlowchartSvg, NumbersInLabelsStayAsWritten) {
  Diagram diagram;
  diagram.nodes = {Node{.id = "A", .label = "v1.2.345 10.0.0.100 3.14159"}};
  LayoutResult layout;
  layout.nodes.set("A", {0.123456, 0, 300.987654, 42});
  layout.width = 301.111111;
  layout.height = 42;
  std::string svg = render_svg(diagram, layout);
  EXPECT_NE(svg.find(">v1.2.345 10.0.0.100</tspan>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">3.14159</tspan>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<rect x=\"0.12\" y=\"0.0\" width=\"300.99\""), std::string::npos) << svg;
  EXPECT_EQ(std::regex_search(svg, std::regex(R"(="[^"]*\d\.\d{3}[^"]*"[ />])")), false) << svg;
}

TEST(FlowchartSvg, ClassDefinitionsBecomeRules) {
  auto diagram = two_node_diagram();
  diagram.classes.set("default", PropertyMap{{"fill", "#f9f"}});
  diagram.classes.set("warm", PropertyMap{{"color", "#f00"}});
  diagram.classes.set("9 lives", PropertyMap{{"stroke", "red;}x{"}, {"color", "blue"}});
  std::string css = build_style_css(DEFAULT_THEME, diagram);
  EXPECT_NE(css.find("\n.node rect, .node polygon, .node circle, .node > path, .node line { fill:#f9f; }\n"),
            std::string::npos)
      << css;
  EXPECT_NE(css.find("\n.warm text { fill:#f00; }\n"), std::string::npos) << css;
  EXPECT_EQ(css.find(".warm rect"), std::string::npos);
  EXPECT_NE(css.find(".\\39 \\20 lives rect, "), std::string::npos) << css;
  EXPECT_NE(css.find("stroke:red\\3b \\7d x\\7b ; }"), std::string::npos) << css;
  EXPECT_EQ(css.back(), '\n');
}

TEST(FlowchartSvg, LastStyleStatementWinsAndIsEscaped) {
  auto diagram = two_node_diagram();
  diagram.styles = {StyleDef{"A", PropertyMap{{"fill", "#111"}, {"stroke", "#222"}}},
                    StyleDef{"A", PropertyMap{{"fill", "x\"><script>alert(1)</script>"}}}};
  std::string svg = render_svg(diagram, two_node_layout());
  EXPECT_NE(svg.find("style=\"fill:x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""),
            std::string::npos)
      << svg;
  EXPECT_EQ(svg.find("#222"), std::string::npos);
  EXPECT_EQ(testing::xml_error(svg), "");
}

TEST(FlowchartSvg, SubgraphsDrawOuterFirstAndShowTheIdForAnEmptyTitle) {
  Diagram diagram;
  diagram.nodes = {Node{.id = "A", .label = "A"}};
  diagram.subgraphs = {Subgraph{.id = "outer", .title = "",
                                .subgraphs = {Subgraph{.id = "inner", .title = "Inner", .node_ids = {"A"}}}}};
  LayoutResult layout;
  layout.nodes.set("A", {40, 88, 70, 42});
  layout.width = 150;
  layout.height = 170;
  OrderedMap<std::string, SubgraphLayout> boxes;
  boxes.set("inner", {"inner", 20, 44, 110, 106, "Inner"});
  boxes.set("outer", {"outer", 0, 0, 150, 170, ""});
  layout.subgraphs = boxes;
  std::string svg = render_svg(diagram, layout);
  auto outer = svg.find("<g class=\"subgraph\" data-subgraph-id=\"outer\">\n"
                        "    <rect x=\"0\" y=\"0\" width=\"150\" height=\"170\" rx=\"5\" />\n"
                        "    <text x=\"8\" y=\"18\" font-family=");
  auto inner = svg.find("<g class=\"subgraph\" data-subgraph-id=\"inner\">");
  ASSERT_NE(outer, std::string::npos) << svg;
  EXPECT_LT(outer, inner);
  EXPECT_NE(svg.find(">outer</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Inner</text>"), std::string::npos);
}

TEST(FlowchartSvg, SubgraphWithoutLayoutBoxFallsBackToItsMembers) {
  Diagram diagram;
  diagram.nodes = {Node{.id = "A", .label = "A"}};
  diagram.subgraphs = {Subgraph{.id = "S", .node_ids = {"A"}}};
  LayoutResult layout;
  layout.nodes.set("A", {20, 44, 70, 42});
  layout.width = 110;
  layout.height = 106;
  std::string svg = render_svg(diagram, layout);
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"110\" height=\"106\" rx=\"5\" />"),
            std::string::npos)
      << svg;
}

TEST(FlowchartSvg, ProxyBoxesAreNotDrawnAndUnknownNodesAreRectangles) {
  Diagram diagram;
  diagram.subgraphs = {Subgraph{.id = "S", .node_ids = {}}};
  LayoutResult layout;
  layout.nodes.set("S", {0, 0, 70, 42});
  layout.nodes.set("ghost", {100, 0, 70, 42});
  layout.width = 170;
  layout.height = 42;
  std::string svg = render_svg(diagram, layout);
  EXPECT_EQ(svg.find("data-node-id=\"S\""), std::string::npos);
  EXPECT_NE(svg.find("data-node-id=\"ghost\">\n    <rect"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">ghost</text>"), std::string::npos);
}

class FlowchartIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("skedra-icons-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "car.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512"><path d="M0 0L512 512"/></svg>)";
    set_icon_directory(dir_);
  }
  void TearDown() override {
    set_icon_directory({});
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(FlowchartIcons, KnownIconBecomesAPathGroupUnknownIconItsName) {
  Diagram diagram;
  diagram.nodes = {Node{.id = "A", .label = "fa:fa-car Car"}, Node{.id = "B", .label = "fa:fa-nope Car"}};
  LayoutResult layout;
  layout.nodes.set("A", {0, 0, 100, 42});
  layout.nodes.set("B", {0, 100, 100, 42});
  layout.width = 100;
  layout.height = 142;
  std::string svg = render_svg(diagram, layout);
  // Icon 29 wide, " Car" 4 x 9.6 = 38.4 wide: the row starts at 50 - 67.4 / 2.
  EXPECT_NE(svg.find("<g class=\"fa-icon\" transform=\"translate(16.3,9.0) scale(0.05)\">\n"
                     "      <path d=\"M0 0L512 512\" fill=\"#333333\" />"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<text x=\"64.5\" y=\"21\" text-anchor=\"middle\" dominant-baseline=\"central\" "
                     "font-family="),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(">nope</text>"), std::string::npos) << svg;
  EXPECT_EQ(count(svg, "> Car</text>"), 2u);
}

}  // namespace
}  // namespace skedra
