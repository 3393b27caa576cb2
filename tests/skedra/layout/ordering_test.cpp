/*
 * Runs the layering phases up to crossing minimization and checks the layer lists before and after
 * ordering, plus the subgraph membership map and the grouping of members within layers. Cases go
 * through cycle removal, layering and dummy insertion first, so the orderings tested are those the
 * layout produces. Nodes are ordered by the positions of their parents, and equal values keep
 * their input order.
 */
#include <gtest/gtest.h>

#include "phase_helpers.h"

namespace skedra {
namespace {

using testing::edges_of;

TEST(Ordering, WorkedCases)
{
    struct Case {
        std::vector<std::string> vertices;
        std::vector<std::pair<std::string, std::string>> edges;
        // The lists as built from layers, before any reordering.
        LayerLists before;
        LayerLists after;
    };
    const Case cases[] = {
        {{"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, {{"A"}, {"B", "__dummy_0"}, {"C"}},
         {{"A"}, {"B", "__dummy_0"}, {"C"}}},
        {{"C", "B", "A"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, {{"C"}, {"A", "__dummy_0"}, {"B"}},
         {{"C"}, {"A", "__dummy_0"}, {"B"}}},
        {{"A", "B", "C", "D"}, {{"A", "D"}, {"B", "C"}, {"A", "C"}}, {{"A", "B"}, {"C", "D"}}, {{"A", "B"}, {"D", "C"}}},
        {{"A", "B", "C"}, {}, {{"A", "B", "C"}}, {{"A", "B", "C"}}},
        // X has no parent (value: its own position 0), Y's parent is at 0:
        // equal values keep their order.
        {{"P", "X", "Y"}, {{"P", "Y"}}, {{"P", "X"}, {"Y"}}, {{"P", "X"}, {"Y"}}},
    };
    for (const auto& c : cases) {
        const AcyclicGraph g = remove_cycles(c.vertices, edges_of(c.edges));
        // A fresh source per case makes the one dummy in each cycle case __dummy_0.
        DummyIdSource ids;
        const DummyExpansion expanded = insert_dummy_nodes(longest_path_layering(c.vertices, g.edges), g.edges, ids);
        const LayerLists before = build_layer_lists(expanded.layers);
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(crossing_minimization(before, expanded.unit_edges), c.after);
    }
}

TEST(Ordering, TiesOnOneLayerKeepOrder)
{
    // Layer 1: [Q, R]; Q has no parent (value 0), R's parent P is at 0.
    const LayerLists layers{{"P"}, {"Q", "R"}};
    const EdgeList edges{{"P", "R", 0}};
    EXPECT_EQ(crossing_minimization(layers, edges), layers);
}

TEST(Ordering, SubgraphMapAndGrouping)
{
    const std::vector<Subgraph> subgraphs{
        Subgraph{.id = "S", .node_ids = {"a1", "a2", "n1"}, .subgraphs = {Subgraph{.id = "N", .node_ids = {"n1"}}}},
        Subgraph{.id = "T", .node_ids = {"t1", "a2"}},
    };
    // Nested members map to their innermost group, so n1 maps to N although S lists it too.
    const SubgraphMembership map = build_node_to_subgraph_map(subgraphs);
    EXPECT_EQ(map.at("a1"), "S");
    EXPECT_EQ(map.at("n1"), "N");
    EXPECT_EQ(map.at("a2"), "T");  // listed by two unrelated groups: the last walked wins

    const SubgraphMembership s{{"a1", "S"}, {"a2", "S"}};
    // Members of one subgraph end up adjacent within the layer; the two expectations pin where the
    // group lands relative to the other nodes.
    EXPECT_EQ(group_subgraph_nodes_in_layers({{"a1", "x", "a2"}}, s), (LayerLists{{"a1", "a2", "x"}}));
    EXPECT_EQ(group_subgraph_nodes_in_layers({{"x", "a1", "y", "a2"}}, s), (LayerLists{{"x", "y", "a1", "a2"}}));
    // Members of a nested group stay apart from the parent's direct members.
    const SubgraphMembership nested{{"a", "S"}, {"n", "N"}, {"b", "S"}};
    // a and b (S) are placed together, and n (N) is not placed between them.
    EXPECT_EQ(group_subgraph_nodes_in_layers({{"a", "n", "b"}}, nested), (LayerLists{{"a", "b", "n"}}));
}

TEST(Ordering, DeeplyNestedSubgraphsUseNoDeepRecursion)
{
    Subgraph root{.id = "s0", .node_ids = {"n0"}};
    Subgraph* tip = &root;
    // Builds a 2000-deep chain of nested groups, each holding one node, to show the map is built
    // without recursion.
    for (int i = 1; i < 2000; ++i) {
        tip->subgraphs.push_back(Subgraph{.id = "s" + std::to_string(i), .node_ids = {"n" + std::to_string(i)}});
        tip = &tip->subgraphs.back();
    }
    const SubgraphMembership map = build_node_to_subgraph_map({root});
    EXPECT_EQ(map.at("n1999"), "s1999");
    // Each group contributes exactly one node, giving 2000 entries.
    EXPECT_EQ(map.size(), 2000u);
}

}  // namespace
}  // namespace skedra
