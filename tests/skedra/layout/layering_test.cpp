/*
 * Runs cycle removal, longest-path layering and dummy insertion in sequence on small graphs, then
 * checks each vertex's layer and the number of dummies. Each case first reverses back edges so
 * layering sees an acyclic graph. Layers are compared in LayerMap entry order, which follows a
 * pre-order walk over predecessors. Further tests pin dummy naming, the edge index each dummy
 * chain keeps, layer list building and a 10000-vertex chain.
 */
#include <gtest/gtest.h>

#include "phase_helpers.h"

namespace skedra {
namespace {

using testing::edges_of;

TEST(Layering, WorkedCases)
{
    struct Case {
        std::vector<std::string> vertices;
        std::vector<std::pair<std::string, std::string>> edges;
        std::vector<std::pair<std::string, int>> layers;  // in entry order
        // Dummies are created one per layer an edge skips; an edge from layer 0 to layer 2 gets
        // one.
        std::size_t dummies;
    };
    // Third case: with C listed first, C takes layer 0, A layer 1 and B layer 2, so B->C is
    // reversed to C->B and spans two layers, giving one dummy. Fourth case has no cycle; only A->C
    // spans layers 0 to 2.
    const Case cases[] = {
        {{"A", "B"}, {{"A", "B"}, {"B", "A"}}, {{"A", 0}, {"B", 1}}, 0},
        {{"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, {{"A", 0}, {"B", 1}, {"C", 2}}, 1},
        {{"C", "B", "A"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, {{"C", 0}, {"B", 2}, {"A", 1}}, 1},
        {{"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"A", "C"}}, {{"A", 0}, {"B", 1}, {"C", 2}}, 1},
        // Pre-order over predecessors: D's entry comes before its ancestors'.
        {{"D", "A", "B"}, {{"A", "B"}, {"B", "D"}}, {{"D", 2}, {"B", 1}, {"A", 0}}, 0},
    };
    for (const auto& c : cases) {
        const AcyclicGraph g = remove_cycles(c.vertices, edges_of(c.edges));
        const LayerMap layers = longest_path_layering(c.vertices, g.edges);
        ASSERT_EQ(layers.size(), c.layers.size());
        for (std::size_t i = 0; i < c.layers.size(); ++i)
            EXPECT_EQ(layers.entries()[i], c.layers[i]);
        // A fresh id source per case restarts dummy numbering.
        DummyIdSource ids;
        const DummyExpansion expanded = insert_dummy_nodes(layers, g.edges, ids);
        EXPECT_EQ(expanded.dummies.size(), c.dummies);
    }
}

TEST(Layering, DummyChainsKeepTheEdgeIndex)
{
    const EdgeList edges = edges_of({{"A", "B"}, {"B", "C"}, {"C", "D"}, {"A", "D"}});
    const LayerMap layers = longest_path_layering({"A", "B", "C", "D"}, edges);
    // Because __dummy_0 is already taken, the source skips to __dummy_1.
    DummyIdSource ids({"__dummy_0"});  // a real vertex already has this id
    const DummyExpansion expanded = insert_dummy_nodes(layers, edges, ids);
    // A->D runs from layer 0 to layer 3, so it needs dummies on layers 1 and 2.
    ASSERT_EQ(expanded.dummies.size(), 2u);
    EXPECT_EQ(expanded.dummies.entries()[0].first, "__dummy_1");
    EXPECT_EQ(expanded.dummies.entries()[0].second, edges[3]);
    EXPECT_EQ(expanded.layers.at("__dummy_1"), 1);
    EXPECT_EQ(expanded.layers.at("__dummy_2"), 2);
    // The chain's unit edges all carry index 3 of A->D and come last in unit_edges.
    const EdgeList expected_tail{{"A", "__dummy_1", 3}, {"__dummy_1", "__dummy_2", 3}, {"__dummy_2", "D", 3}};
    EXPECT_EQ(EdgeList(expanded.unit_edges.end() - 3, expanded.unit_edges.end()), expected_tail);

    const LayerLists lists = build_layer_lists(expanded.layers);
    EXPECT_EQ(lists, (LayerLists{{"A"}, {"B", "__dummy_1"}, {"C", "__dummy_2"}, {"D"}}));
    // An empty map still gives one empty layer, not zero layers.
    EXPECT_EQ(build_layer_lists(LayerMap{}), LayerLists{{}});
}

TEST(Layering, LongChainListedBackwardsUsesNoDeepRecursion)
{
    constexpr int kCount = 10000;
    std::vector<std::string> vertices;
    std::vector<std::pair<std::string, std::string>> pairs;
    // Listing the chain backwards makes the first vertex visited the one with 9999 predecessors,
    // so a recursive walk would nest 9999 calls.
    for (int i = kCount - 1; i >= 0; --i)
        vertices.push_back("n" + std::to_string(i));
    for (int i = 0; i + 1 < kCount; ++i)
        pairs.emplace_back("n" + std::to_string(i), "n" + std::to_string(i + 1));
    const LayerMap layers = longest_path_layering(vertices, edges_of(pairs));
    EXPECT_EQ(layers.at("n0"), 0);
    EXPECT_EQ(layers.at("n9999"), kCount - 1);
    EXPECT_EQ(layers.entries().front().first, "n9999");
}

}  // namespace
}  // namespace skedra
