/*
 * Tests the ER layout. measure_er_entity_box sizes an entity from its name, drawn bold at 12 px,
 * and its attribute rows. layout_er_diagram places these boxes in the engine's slots and routes
 * relations and self loops. lay_out adds the erDiagram header and uses TextMeasurer widths, so the
 * tests can give just the body.
 */
#include "skedra/layout/er_layout.h"

#include <gtest/gtest.h>

#include "skedra/measure/text_measurer.h"
#include "skedra/parser/er_parser.h"

namespace skedra {
namespace {

constexpr double kTol = 1e-6;

// Leaving config empty keeps the layout's own gaps, and the label-widened node gap shows up only
// in that case.
LayoutResult lay_out(const std::string& body, std::optional<LayoutConfig> config = std::nullopt) {
  return layout_er_diagram(parse_er_diagram("erDiagram\n" + body), TextMeasurer().measure_fn(),
                           config);
}

TEST(ErLayout, BoxSizes) {
  struct Case {
    const char* body;
    double width;
    double height;
  } cases[] = {
      {"A {}", 50, 26},
      // The name is drawn bold at 12 px and sized so.
      {"CUSTOMER { string name; int id PK }", bold_line_width("CUSTOMER", 12) + 20, 54},
      {"A { int x }", 50, 38},
      {"A { varchar(255) email_address UK }", 6 * 29 + 20, 38},
      {"ORDER-LINE-ITEM-WITH-A-LONG-NAME {}", bold_line_width("ORDER-LINE-ITEM-WITH-A-LONG-NAME", 12) + 20, 26},
  };
  for (const auto& c : cases) {
    ERDiagram diagram = parse_er_diagram(std::string("erDiagram\n") + c.body);
    TextSize size = measure_er_entity_box(diagram.entities.at(0));
    EXPECT_EQ(size.width, c.width) << c.body;
    EXPECT_EQ(size.height, c.height) << c.body;
  }
}

// The 50 by 26 box is centred in a 70-wide slot, so it sits 10 in from the slot's left. The edge
// runs from A's bottom to B's top, and the whole diagram is one slot wide.
TEST(ErLayout, SmallEntitiesSitCentredInTheEnginesSlot) {
  LayoutResult result = lay_out("A ||--o{ B : has");
  const NodeLayout& a = result.nodes.at("A");
  const NodeLayout& b = result.nodes.at("B");
  EXPECT_EQ(a.width, 50);
  EXPECT_EQ(a.height, 26);
  EXPECT_NEAR(a.x, 10, kTol);
  EXPECT_NEAR(a.y, 8, kTol);
  ASSERT_EQ(result.edges.size(), 1u);
  const auto& points = result.edges[0].points;
  EXPECT_NEAR(points.front().y, a.y + a.height, kTol);
  EXPECT_NEAR(points.back().y, b.y, kTol);
  EXPECT_NEAR(result.width, 70, kTol);
}

// Unconnected entities are laid out side by side one node gap apart, so the
// third entity's place shows the gap.
TEST(ErLayout, NodeGapMakesRoomForLabels) {
  struct Case {
    const char* body;
    std::optional<LayoutConfig> config;
    double c_x;
  } cases[] = {
      {"A ||--o{ B : \"\"\nC {}", std::nullopt, 70 + 50 + 10},
      {"A ||--o{ B : abcdefghij\nC {}", std::nullopt, 70 + 90 + 10},
      {"A ||--o{ B : abcdefghij\nC {}", LayoutConfig{40, 30, Direction::TB}, 70 + 30 + 10},
  };
  for (const auto& c : cases) {
    LayoutResult result = lay_out(c.body, c.config);
    EXPECT_NEAR(result.nodes.at("C").x, c.c_x, kTol) << c.body;
  }
}

TEST(ErLayout, RepeatedPairsShareARouteAndLoopsGoRoundTheTopRightCorner) {
  LayoutResult result = lay_out("A ||--o{ B : one\nA ||--|{ B : two\nA ||--|o A : self");
  // The two A-B relations share one routed edge, so with the loop there are two edges.
  ASSERT_EQ(result.edges.size(), 2u);
  const NodeLayout& a = result.nodes.at("A");
  const NodeLayout& b = result.nodes.at("B");
  for (const auto& edge : result.edges) {
    if (edge.source != edge.target) continue;
    // Each leg is long enough for the end figure on it (19 at most), and
    // the loop leaves and comes back a third of the way along the 26 high
    // box's sides, well above B.
    double right = a.x + a.width;
    // The loop leaves and returns at a third of A's 26 height from the corner, and it reaches 26
    // out from the box.
    double inset = a.height / 3;
    std::vector<Point> round_the_corner{{right - inset, a.y}, {right - inset, a.y - 26}, {right + 26, a.y - 26},
                                        {right + 26, a.y + inset}, {right, a.y + inset}};
    EXPECT_EQ(edge.points, round_the_corner);
    EXPECT_LT(a.y + a.height, b.y);
  }
}

TEST(ErLayout, LongIdsGetSlotsTheirSize) {
  LayoutResult result =
      lay_out("ORDER ||--o{ CUSTOMER-ACCOUNT-HISTORY-RECORD : x\nORDER ||--o{ LINE-ITEM-DETAIL-ENTRY : y");
  const NodeLayout& first = result.nodes.at("CUSTOMER-ACCOUNT-HISTORY-RECORD");
  const NodeLayout& second = result.nodes.at("LINE-ITEM-DETAIL-ENTRY");
  EXPECT_EQ(first.width, bold_line_width("CUSTOMER-ACCOUNT-HISTORY-RECORD", 12) + 20);
  // The long id keeps its full bold width plus 20, and the two sibling boxes do not overlap
  // horizontally.
  EXPECT_TRUE(first.x + first.width <= second.x || second.x + second.width <= first.x);
}

TEST(ErLayout, EmptyDiagram) {
  // With no entities the result has no nodes and zero size.
  LayoutResult result = lay_out("");
  EXPECT_TRUE(result.nodes.empty());
  EXPECT_EQ(result.width, 0);
  EXPECT_EQ(result.height, 0);
}

}  // namespace
}  // namespace skedra
