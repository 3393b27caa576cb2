/*
 * Shared test helpers: one turns id pairs into an indexed EdgeList, the other runs a component's
 * layout phases in a fixed order and keeps each phase's output. The phases run in this order:
 * cycle removal, layering, dummy insertion, ordering, sizing, coordinates, back-edge dummy offsets
 * and chain alignment. Each step takes the output of the one before.
 */
#pragma once

#include <string>
#include <vector>

#include "skedra/layout/coordinates.h"
#include "skedra/layout/cycle_removal.h"
#include "skedra/layout/layering.h"
#include "skedra/layout/ordering.h"

namespace skedra::testing {

// Each edge's index is its position in the input, the index later phases keep on dummy chains.
inline EdgeList edges_of(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    EdgeList edges;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        edges.push_back({pairs[i].first, pairs[i].second, i});
    return edges;
}

// The per-component phases in the order the layout runs them.
struct ComponentRun {
    // Holds the edges after cycle removal and the list of reversed ones.
    AcyclicGraph acyclic;
    DummyExpansion expanded;
    LayerLists ordered;
    Positions positions;
};

inline ComponentRun run_phases(const std::vector<std::string>& vertices, const EdgeList& edges,
                               Direction direction = Direction::TB, double default_width = 70.0,
                               double default_height = 42.0, const Sizes& given = {})
{
    ComponentRun run;
    run.acyclic = remove_cycles(vertices, edges);
    const LayerMap layers = longest_path_layering(vertices, run.acyclic.edges);
    DummyIdSource ids;
    run.expanded = insert_dummy_nodes(layers, run.acyclic.edges, ids);
    run.ordered = crossing_minimization(build_layer_lists(run.expanded.layers), run.expanded.unit_edges);
    // Given sizes win; dummies get 1 by 1 and every other vertex the default box.
    Sizes sizes = given;
    for (const auto& [v, layer] : run.expanded.layers) {
        if (sizes.contains(v))
            continue;
        if (run.expanded.dummies.contains(v))
            sizes.set(v, {1.0, 1.0});
        else
            sizes.set(v, {default_width, default_height});
    }
    run.positions = assign_coordinates(run.ordered, sizes, 40.0, 30.0, is_horizontal(direction));
    // Back-edge dummies are offset only when cycle removal reversed something.
    if (!run.acyclic.reversed.empty())
        run.positions = offset_back_edge_dummies(run.positions, sizes, run.ordered, run.expanded.dummies,
                                                 run.acyclic.reversed);
    // Chain alignment reads the acyclic edges and half of the 30 gap.
    run.positions = align_parent_child_chains(run.positions, run.ordered, run.acyclic.edges, run.expanded.dummies,
                                              sizes, 30.0 / 2);
    return run;
}

}  // namespace skedra::testing
