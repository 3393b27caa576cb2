/*
 * Tests the value semantics of the diagram model: default field values, equality and hashing, and
 * enum text conversions. Class maps compare and hash the same whatever order entries were set in,
 * but still iterate in the order they were written. Node lists, CSS class lists and nested
 * subgraphs compare element by element in order. An absent optional field differs from a present
 * but empty one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "skedra/ir/model.h"
#include "skedra/layout/layout_types.h"

namespace skedra {
namespace {

TEST(GraphModel, DefaultDiagramIsEmptyTopDownFlowchart)
{
    Diagram diagram;
    EXPECT_EQ(diagram.type, DiagramType::flowchart);
    EXPECT_EQ(diagram.direction, Direction::TB);
    EXPECT_TRUE(diagram.nodes.empty());
    EXPECT_TRUE(diagram.edges.empty());
    EXPECT_TRUE(diagram.subgraphs.empty());
    EXPECT_TRUE(diagram.styles.empty());
    EXPECT_TRUE(diagram.classes.empty());
}

TEST(GraphModel, EdgeDefaults)
{
    Edge edge{.source = "A", .target = "B"};
    EXPECT_FALSE(edge.label.has_value());
    EXPECT_EQ(edge.edge_type, EdgeType::arrow);
    EXPECT_EQ(edge.source_arrow, ArrowType::none);
    EXPECT_EQ(edge.target_arrow, ArrowType::arrow);
    EXPECT_EQ(edge.extra_length, 0);
}

TEST(GraphModel, ClassMapOrderDoesNotChangeEqualityOrHash)
{
    Diagram a;
    a.classes.set("hot", PropertyMap{{"fill", "red"}, {"stroke", "black"}});
    a.classes.set("cold", PropertyMap{{"fill", "blue"}});
    Diagram b;
    b.classes.set("cold", PropertyMap{{"fill", "blue"}});
    b.classes.set("hot", PropertyMap{{"stroke", "black"}, {"fill", "red"}});
    // Equal values must also hash equally, so the hash cannot depend on insertion order either.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Diagram>{}(a), std::hash<Diagram>{}(b));
    // The written order is still what iteration gives.
    EXPECT_EQ(a.classes.begin()->first, "hot");
    EXPECT_EQ(b.classes.begin()->first, "cold");
}

TEST(GraphModel, SequenceOrderIsPartOfTheValue)
{
    Diagram a;
    a.nodes = {Node{.id = "A", .label = "A"}, Node{.id = "B", .label = "B"}};
    Diagram b;
    b.nodes = {Node{.id = "B", .label = "B"}, Node{.id = "A", .label = "A"}};
    // Node order is significant, so the same nodes in a different order make a different diagram.
    EXPECT_NE(a, b);

    Node x{.id = "X", .label = "X", .css_classes = {"a", "b"}};
    Node y{.id = "X", .label = "X", .css_classes = {"b", "a"}};
    EXPECT_NE(x, y);
}

TEST(GraphModel, NestedSubgraphsCompareAndHashByValue)
{
    Subgraph inner{.id = "in", .node_ids = {"A"}};
    Subgraph outer1{.id = "out", .title = "Out", .direction = Direction::LR, .subgraphs = {inner}};
    Subgraph outer2 = outer1;
    EXPECT_EQ(outer1, outer2);
    EXPECT_EQ(std::hash<Subgraph>{}(outer1), std::hash<Subgraph>{}(outer2));
    // Changing a nested subgraph's member list makes the outer subgraphs unequal, so comparison
    // reaches every level.
    outer2.subgraphs[0].node_ids.push_back("B");
    EXPECT_NE(outer1, outer2);
}

TEST(GraphModel, AbsentAndEmptyInlineStyleDiffer)
{
    Node absent{.id = "A", .label = "A"};
    Node empty{.id = "A", .label = "A", .inline_style = PropertyMap{}};
    // An inline style set to an empty map is not the same as no inline style at all.
    EXPECT_NE(absent, empty);
}

TEST(GraphModel, EnumTextsAreMemberNames)
{
    EXPECT_EQ(to_string(NodeShape::parallelogram_alt), "parallelogram_alt");
    EXPECT_EQ(to_string(DiagramType::git_graph), "git_graph");
    EXPECT_EQ(direction_from_string("RL"), Direction::RL);
    // Direction parsing matches case exactly, so lower-case "rl" gives no value.
    EXPECT_FALSE(direction_from_string("rl").has_value());
    EXPECT_EQ(node_shape_from_string("double_circle"), NodeShape::double_circle);
}

TEST(LayoutTypes, DefaultConfig)
{
    LayoutConfig config;
    // Default spacing of 40 between ranks and 30 between nodes in a rank.
    EXPECT_EQ(config.rank_sep, 40.0);
    EXPECT_EQ(config.node_sep, 30.0);
    EXPECT_EQ(config.direction, Direction::TB);
    LayoutResult result;
    EXPECT_FALSE(result.subgraphs.has_value());
}

}  // namespace
}  // namespace skedra
