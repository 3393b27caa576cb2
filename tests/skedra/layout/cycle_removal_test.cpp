/*
 * Checks remove_cycles. The search follows the order of the vertex list and turns each edge that
 * closes a cycle. It records that edge's index in reversed and keeps every edge at its index,
 * turned or not. The second test runs a long ring on a small stack to show the search does not
 * recurse per vertex.
 */
#include <gtest/gtest.h>

#include "../small_stack.h"
#include "phase_helpers.h"

namespace skedra {
namespace {

using testing::edges_of;

TEST(CycleRemoval, WorkedCases)
{
    struct Case {
        std::vector<std::string> vertices;
        std::vector<std::pair<std::string, std::string>> edges;
        ReversedSet reversed;
        std::vector<std::pair<std::string, std::string>> acyclic;
    };
    // In the triangle, listing A first makes C -> A the closing edge (index 2), while listing C
    // first makes B -> C close it (index 1). Which edge turns therefore depends on vertex order.
    const Case cases[] = {
        {{"A", "B"}, {{"A", "B"}, {"B", "A"}}, {1}, {{"A", "B"}, {"A", "B"}}},
        {{"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, {2}, {{"A", "B"}, {"B", "C"}, {"A", "C"}}},
        {{"C", "B", "A"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, {1}, {{"A", "B"}, {"C", "B"}, {"C", "A"}}},
        {{"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"A", "C"}}, {}, {{"A", "B"}, {"B", "C"}, {"A", "C"}}},
        // An edge to a finished vertex is left alone.
        {{"A", "B", "C"}, {{"A", "B"}, {"C", "B"}, {"C", "A"}}, {}, {{"A", "B"}, {"C", "B"}, {"C", "A"}}},
    };
    for (const auto& c : cases) {
        const AcyclicGraph g = remove_cycles(c.vertices, edges_of(c.edges));
        EXPECT_EQ(g.reversed, c.reversed);
        ASSERT_EQ(g.edges.size(), c.acyclic.size());
        for (std::size_t i = 0; i < g.edges.size(); ++i) {
            EXPECT_EQ(g.edges[i].source, c.acyclic[i].first);
            EXPECT_EQ(g.edges[i].target, c.acyclic[i].second);
            EXPECT_EQ(g.edges[i].index, i);  // turning keeps the index
        }
    }
}

TEST(CycleRemoval, LongCycleUsesNoDeepRecursion)
{
    // A search that recursed once per vertex would need far more than the
    // small stack it runs on here.
    constexpr int kCount = 20000;
    std::vector<std::string> vertices;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < kCount; ++i) {
        vertices.push_back("n" + std::to_string(i));
        pairs.emplace_back("n" + std::to_string(i), "n" + std::to_string((i + 1) % kCount));
    }
    const EdgeList edges = edges_of(pairs);
    // The 20000-vertex ring runs on a small stack, so a search that recursed once per vertex would
    // overflow. Only the last edge, back to n0, turns.
    const AcyclicGraph g = testing::run_on_small_stack([&] { return remove_cycles(vertices, edges); });
    EXPECT_EQ(g.reversed, ReversedSet{kCount - 1});
}

}  // namespace
}  // namespace skedra
