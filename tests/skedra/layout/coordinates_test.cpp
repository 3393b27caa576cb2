/*
 * Checks the coordinate phase of the layered layout with worked numbers. run_phases takes vertices
 * and edges through the earlier phases into centre positions. apply_direction turns those centres
 * for TB, TD, BT, LR or RL, and expect_positions compares them within kTolerance. Other tests call
 * single steps (assign_coordinates, offset_back_edge_dummies, align_parent_child_chains) on
 * hand-built layers, sizes and positions, so each rule is seen alone. Boxes in the full runs are
 * 70 by 42. Centres therefore step 82 between layers (42 high plus a 40 gap) and 100 across a
 * layer (70 wide plus a 30 gap).
 */
#include <gtest/gtest.h>

#include "phase_helpers.h"

namespace skedra {
namespace {

using testing::edges_of;
using testing::run_phases;

constexpr double kTolerance = 1e-6;

struct Expected {
    std::string vertex;
    double x;
    double y;
};

// ASSERT_NE returns from this helper at the first missing vertex, because p would be null below.
// The label names the case and vertex so a failing row in a table of cases can be found.
void expect_positions(const Positions& positions, const std::vector<Expected>& expected, const std::string& what)
{
    for (const auto& e : expected) {
        const Point* p = positions.find(e.vertex);
        ASSERT_NE(p, nullptr) << what << ": " << e.vertex;
        EXPECT_NEAR(p->x, e.x, kTolerance) << what << ": " << e.vertex << ".x";
        EXPECT_NEAR(p->y, e.y, kTolerance) << what << ": " << e.vertex << ".y";
    }
}

// Moves centres so the smallest box edges are at 0, as the layout does at the
// end, and returns the boxes' top-left corners.
Positions boxes_at_origin(const Positions& centres, double w, double h)
{
    // The huge starting values let the first box set both minima. With no centres the loops do
    // nothing and the result is empty.
    double min_x = 1e300, min_y = 1e300;
    for (const auto& [v, p] : centres) {
        min_x = std::min(min_x, p.x - w / 2);
        min_y = std::min(min_y, p.y - h / 2);
    }
    Positions boxes;
    for (const auto& [v, p] : centres)
        boxes.set(v, {p.x - w / 2 - min_x, p.y - h / 2 - min_y});
    return boxes;
}

TEST(Coordinates, WorkedCases)
{
    struct Case {
        std::string name;
        std::vector<std::string> vertices;
        std::vector<std::pair<std::string, std::string>> edges;
        Direction direction;
        std::vector<Expected> centres;
    };
    // In the first case A and B sit 100 apart at 35 and 135, so the lone C on the next layer is
    // centred between them at 85 and 82 lower. In LR the axes swap and layer depth comes from the
    // 70 width, so B's centre is 35 + 35 + 40 + 35 = 145. BT and RL flip the order, putting B at
    // 0.
    const std::vector<Case> cases{
        {"layers centred on the widest", {"A", "B", "C"}, {{"A", "C"}, {"B", "C"}}, Direction::TB,
         {{"A", 35, 21}, {"B", 135, 21}, {"C", 85, 103}}},
        {"chain aligned under its parent", {"A", "B", "C", "D"}, {{"A", "B"}, {"A", "C"}, {"B", "D"}}, Direction::TB,
         {{"A", 85, 21}, {"B", 35, 103}, {"C", 135, 103}, {"D", 35, 185}}},
        {"two children stay", {"A", "B", "C"}, {{"A", "B"}, {"A", "C"}}, Direction::TB,
         {{"A", 85, 21}, {"B", 35, 103}, {"C", 135, 103}}},
        {"3-cycle: one back edge, no channel", {"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}, Direction::TB,
         {{"A", 50.5, 21}, {"B", 50.5, 103}, {"C", 50.5, 185}, {"__dummy_0", 100.5, 103}}},
        {"BT", {"A", "B"}, {{"A", "B"}}, Direction::BT, {{"A", 35, 82}, {"B", 35, 0}}},
        {"LR", {"A", "B"}, {{"A", "B"}}, Direction::LR, {{"A", 35, 35}, {"B", 145, 35}}},
        {"RL", {"A", "B"}, {{"A", "B"}}, Direction::RL, {{"A", 110, 35}, {"B", 0, 35}}},
    };
    for (const auto& c : cases) {
        const auto run = run_phases(c.vertices, edges_of(c.edges), c.direction);
        expect_positions(apply_direction(run.positions, c.direction), c.centres, c.name);
    }
}

TEST(Coordinates, DirectionsGiveTheBoxesOfTheLayout)
{
    struct Case {
        Direction direction;
        std::vector<Expected> boxes;
    };
    // After shifting so the smallest box edges are at 0, TB and TD agree with B's top 82 below
    // A's. LR puts B's left side at 110, which is 145 less half of 70.
    const Case cases[] = {
        {Direction::TB, {{"A", 0, 0}, {"B", 0, 82}}},
        {Direction::TD, {{"A", 0, 0}, {"B", 0, 82}}},
        {Direction::BT, {{"A", 0, 82}, {"B", 0, 0}}},
        {Direction::LR, {{"A", 0, 0}, {"B", 110, 0}}},
        {Direction::RL, {{"A", 110, 0}, {"B", 0, 0}}},
    };
    for (const auto& c : cases) {
        const auto run = run_phases({"A", "B"}, edges_of({{"A", "B"}}), c.direction);
        expect_positions(boxes_at_origin(apply_direction(run.positions, c.direction), 70, 42), c.boxes,
                         std::string(to_string(c.direction)));
    }
}

TEST(Coordinates, HorizontalModeUsesWidthsForLayerDepth)
{
    // A (150 wide) on layer 0; B and C (70 and 90 wide) on layer 1.
    Sizes sizes{{"A", {150, 42}}, {"B", {70, 42}}, {"C", {90, 42}}};
    const LayerLists layers{{"A"}, {"B", "C"}};
    // The 40 and 30 are the layer and node gaps, and the trailing true makes layer depth come from
    // widths. Layer 1 is as deep as C's 90, so B lies 75 + 40 + 45 = 160 right of A, and B and C
    // stack 80 + 30 = 110 apart.
    const Positions lr = apply_direction(assign_coordinates(layers, sizes, 40, 30, true), Direction::LR);
    EXPECT_NEAR(lr.at("B").x - lr.at("A").x, 150.0 / 2 + 40 + 90.0 / 2, kTolerance);
    EXPECT_NEAR(lr.at("C").x, lr.at("B").x, kTolerance);
    EXPECT_NEAR(lr.at("C").y - lr.at("B").y, (70.0 + 90.0) / 2 + 30, kTolerance);
    // An empty layer adds only the gap.
    const Positions gap = assign_coordinates({{"A"}, {}, {"B"}}, sizes, 40, 30);
    EXPECT_NEAR(gap.at("B").y, 42 + 40 + 40 + 21, kTolerance);
}

TEST(Coordinates, BackEdgeChannels)
{
    // Layer 1 holds real X (ends at x = 70) and the dummies of reversed
    // edges 5 and 2, and of the forward edge 7.
    const LayerLists layers{{"T"}, {"X", "d5", "d2", "d7"}, {"B"}};
    const Sizes sizes{{"T", {70, 42}}, {"X", {70, 42}}, {"d5", {1, 1}}, {"d2", {1, 1}}, {"d7", {1, 1}}, {"B", {70, 42}}};
    const Positions positions{{"T", {35, 21}}, {"X", {35, 103}}, {"d5", {200, 103}}, {"d2", {300, 103}},
                              {"d7", {400, 103}}, {"B", {35, 185}}};
    const DummyMap dummies{{"d5", {"B", "T", 5}}, {"d2", {"B", "T", 2}}, {"d7", {"T", "B", 7}}};
    // Only the dummies of reversed edges 2 and 5 move. They go into channels past X's right side
    // at 70, 30 out and 30 apart in edge-index order, so d2 takes 100 and d5 takes 130 although d5
    // comes first in the layer. The forward dummy d7 and the real X keep their places.
    const Positions moved = offset_back_edge_dummies(positions, sizes, layers, dummies, {2, 5});
    expect_positions(moved, {{"d2", 100, 103}, {"d5", 130, 103}, {"d7", 400, 103}, {"X", 35, 103}}, "channels");
    // The input is left unchanged.
    EXPECT_NEAR(positions.at("d2").x, 300, kTolerance);

    // One reversed edge with dummies: nothing moves.
    const DummyMap one{{"d5", {"B", "T", 5}}, {"d7", {"T", "B", 7}}};
    // With a single reversed edge no channel is made and the whole map comes back equal.
    EXPECT_EQ(offset_back_edge_dummies(positions, sizes, layers, one, {5}), positions);
}

TEST(Coordinates, ChainAlignmentRules)
{
    // P on layer 0 at x 0; its possible children on layer 1 at x 100 and
    // beyond; layer 2 holds G at x 300.
    struct Case {
        std::string name;
        LayerLists layers;
        EdgeList edges;
        DummyMap dummies;
        std::vector<Expected> centres;
    };
    const Case cases[] = {
        {"only child lines up", {{"P"}, {"C"}}, {{"P", "C", 0}}, {}, {{"C", 0, 100}}},
        {"a doubled edge counts twice", {{"P"}, {"C"}}, {{"P", "C", 0}, {"P", "C", 1}}, {}, {{"C", 100, 100}}},
        {"two parents above", {{"P", "Q"}, {"C"}}, {{"Q", "C", 0}, {"P", "C", 1}}, {}, {{"C", 100, 100}}},
        {"two children below", {{"P"}, {"C", "D"}}, {{"P", "C", 0}, {"P", "D", 1}}, {},
         {{"C", 100, 100}, {"D", 200, 100}}},
        {"a child further down does not count", {{"P"}, {"C"}, {"G"}}, {{"P", "C", 0}, {"P", "G", 1}}, {},
         {{"C", 0, 100}, {"G", 300, 200}}},
        {"a chain follows its moved head", {{"P"}, {"C"}, {"G"}}, {{"P", "C", 0}, {"C", "G", 1}}, {},
         {{"C", 0, 100}, {"G", 0, 200}}},
        {"dummies are no children", {{"P"}, {"C", "d"}}, {{"P", "C", 0}, {"P", "d", 1}}, {{"d", {"P", "G", 1}}},
         {{"C", 0, 100}, {"d", 200, 100}}},
        // Moved under P, C would stand on its neighbour in the layer: it
        // stops its gap (15) beside it, both 40 wide.
        {"a neighbour box in the way", {{"P"}, {"N", "C"}}, {{"P", "C", 0}}, {}, {{"C", 155, 100}, {"N", 100, 100}}},
        {"a neighbour line in the way", {{"P"}, {"d", "C"}}, {{"P", "C", 0}, {"Q", "d", 1}}, {{"d", {"Q", "G", 1}}},
         {{"C", 145, 100}}},
        {"a neighbour on the far side leaves room", {{"P"}, {"C", "N"}}, {{"P", "C", 0}}, {},
         {{"C", 0, 100}, {"N", 200, 100}}},
    };
    // C moves under P only when it is P's single child by a single edge. A doubled edge, a second
    // parent or a sibling child keeps it at 100. An edge that skips a layer or ends at a dummy is
    // not counted as a child. A neighbour box stops C at 100 + 20 + 15 + 20 = 155, while a
    // neighbour dummy lets it come nearer, to 145.
    for (const auto& c : cases) {
        Positions positions;
        // The i-th vertex of layer l starts at start_x[l] + 100 i with y 100 l, and every box is
        // 40 by 20. So P is at 0, the first child at 100 and G at 300.
        const double start_x[] = {0, 100, 300};
        for (std::size_t layer = 0; layer < c.layers.size(); ++layer) {
            for (std::size_t i = 0; i < c.layers[layer].size(); ++i)
                positions.set(c.layers[layer][i],
                              {start_x[layer] + 100.0 * static_cast<double>(i), 100.0 * static_cast<double>(layer)});
        }
        Sizes sizes;
        for (const auto& [v, p] : positions)
            sizes.set(v, {40, 20});
        expect_positions(align_parent_child_chains(positions, c.layers, c.edges, c.dummies, sizes, 15, 5), c.centres,
                         c.name);
    }
}

TEST(Coordinates, LongChainRunsAllPhases)
{
    // A 10000-vertex chain closed by one edge. Cycle removal reverses only that edge, and since it
    // spans 9999 layers it gets 9998 dummies. The last vertex's centre is 9999 steps of 82 below
    // the first one's 21.
    constexpr int kCount = 10000;
    std::vector<std::string> vertices;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < kCount; ++i)
        vertices.push_back("n" + std::to_string(i));
    for (int i = 0; i + 1 < kCount; ++i)
        pairs.emplace_back("n" + std::to_string(i), "n" + std::to_string(i + 1));
    pairs.emplace_back("n" + std::to_string(kCount - 1), "n0");  // one long back edge
    const auto run = run_phases(vertices, edges_of(pairs));
    EXPECT_EQ(run.acyclic.reversed.size(), 1u);
    EXPECT_EQ(run.expanded.dummies.size(), static_cast<std::size_t>(kCount - 2));
    EXPECT_NEAR(run.positions.at("n9999").y, (kCount - 1) * 82.0 + 21, kTolerance);
}

}  // namespace
}  // namespace skedra
