/*
 * Orders the vertices inside each layer of a layered graph. crossing_minimization copies the
 * layers and runs sweeps of order_by_barycentre: down the layers by parent positions, then back up
 * by child positions, each pass reading the order its neighbouring layer has just been given.
 * build_node_to_subgraph_map flattens the subgraph tree into a node-to-subgraph map.
 * group_subgraph_nodes_in_layers uses that map to pull each subgraph's vertices together within a
 * layer, keeping the order the sweeps produced inside each group.
 */
#include "skedra/layout/ordering.h"

#include <algorithm>
#include <unordered_map>

#include "skedra/budget/work_budget.h"

namespace skedra {
namespace {

using Neighbours = std::unordered_map<std::string, std::vector<const std::string*>>;

// Reorders `layer` by the mean position of each vertex's neighbours in
// `fixed`; stable, so equal values keep their current order.
void order_by_barycentre(std::vector<std::string>& layer, const std::vector<std::string>& fixed,
                         const Neighbours& neighbours)
{
    // emplace keeps the first index, so an id listed twice in fixed counts at its first place.
    std::unordered_map<std::string, std::size_t> fixed_position;
    for (std::size_t i = 0; i < fixed.size(); ++i)
        fixed_position.emplace(fixed[i], i);

    // Each entry pairs a vertex's sort value with its index in layer, so the sort can move the
    // strings afterwards by index.
    std::vector<std::pair<double, std::size_t>> values;
    values.reserve(layer.size());
    for (std::size_t i = 0; i < layer.size(); ++i) {
        double sum = 0.0;
        std::size_t count = 0;
        // A neighbour absent from fixed is skipped, so the mean covers only neighbours that stand
        // in that layer; an edge listed twice counts twice.
        if (auto found = neighbours.find(layer[i]); found != neighbours.end()) {
            for (const std::string* n : found->second) {
                if (auto pos = fixed_position.find(*n); pos != fixed_position.end()) {
                    sum += static_cast<double>(pos->second);
                    ++count;
                }
            }
        }
        // The value is the mean position, or the vertex's own index when nothing counted: parents
        // at 1 and 4 give 2.5, a vertex at index 3 with none gives 3.0.
        values.emplace_back(count ? sum / static_cast<double>(count) : static_cast<double>(i), i);
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> reordered;
    reordered.reserve(layer.size());
    // Strings are moved out of layer by index; layer is wholly replaced just after, so its
    // moved-from entries are never read.
    for (const auto& [value, i] : values)
        reordered.push_back(std::move(layer[i]));
    layer = std::move(reordered);
}

}  // namespace

LayerLists crossing_minimization(const LayerLists& layers, const EdgeList& unit_edges, int sweeps)
{
    LayerLists result = layers;
    // With fewer than two layers there is no neighbouring layer to order by.
    if (result.size() < 2)
        return result;
    Neighbours parents;
    Neighbours children;
    // The maps hold pointers to the strings inside unit_edges, which stays unchanged for the whole
    // call.
    for (const auto& e : unit_edges) {
        parents[e.target].push_back(&e.source);
        children[e.source].push_back(&e.target);
    }
    std::size_t vertices = 0;
    for (const auto& layer : result)
        vertices += layer.size();
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        // Charges the work budget once per sweep, before doing it: one step per vertex and one per
        // edge.
        spend_steps(vertices + unit_edges.size());
        for (std::size_t i = 1; i < result.size(); ++i)
            order_by_barycentre(result[i], result[i - 1], parents);
        // Runs i from size-2 down to 0 without unsigned wraparound; with three layers i is 1, then
        // 0.
        for (std::size_t i = result.size() - 1; i-- > 0;)
            order_by_barycentre(result[i], result[i + 1], children);
    }
    return result;
}

SubgraphMembership build_node_to_subgraph_map(const std::vector<Subgraph>& subgraphs)
{
    SubgraphMembership membership;
    // Pre-order walk with an explicit stack; children are pushed in reverse
    // so they are walked in their written order.
    std::vector<const Subgraph*> stack;
    // Top-level subgraphs are pushed in reverse so the first one is popped first.
    for (auto it = subgraphs.rbegin(); it != subgraphs.rend(); ++it)
        stack.push_back(&*it);
    while (!stack.empty()) {
        const Subgraph* subgraph = stack.back();
        stack.pop_back();
        // A subgraph's nodes are set before any of its descendants is visited, so a nested
        // subgraph listing the same node sets it later.
        for (const auto& node_id : subgraph->node_ids)
            membership.set(node_id, subgraph->id);
        for (auto it = subgraph->subgraphs.rbegin(); it != subgraph->subgraphs.rend(); ++it)
            stack.push_back(&*it);
    }
    return membership;
}

LayerLists group_subgraph_nodes_in_layers(const LayerLists& layers, const SubgraphMembership& membership,
                                          const SubgraphMembership* dummies)
{
    LayerLists result;
    result.reserve(layers.size());
    for (const auto& layer : layers) {
        // Groups in order of their first member; vertices of no subgraph
        // share one group of their own.
        std::vector<std::vector<std::string>> groups;
        // emplace returns the existing index when the subgraph already has a group, else reserves
        // the next new index.
        std::unordered_map<std::string, std::size_t> group_of_subgraph;
        std::optional<std::size_t> free_group;
        for (const auto& vertex : layer) {
            std::size_t group = groups.size();
            const std::string* owner = membership.find(vertex);
            // The dummies map is consulted only when membership has no entry.
            if (owner == nullptr && dummies != nullptr)
                owner = dummies->find(vertex);
            if (owner != nullptr) {
                group = group_of_subgraph.emplace(*owner, groups.size()).first->second;
            } else {
                if (!free_group)
                    free_group = groups.size();
                group = *free_group;
            }
            // A fresh index equals groups.size(), so the group is created here; layer x(A),
            // y(none), z(A), w(B) gives groups [x,z], [y], [w] and becomes x, z, y, w.
            if (group == groups.size())
                groups.emplace_back();
            groups[group].push_back(vertex);
        }
        std::vector<std::string> ordered;
        ordered.reserve(layer.size());
        for (auto& group : groups) {
            for (auto& vertex : group)
                ordered.push_back(std::move(vertex));
        }
        result.push_back(std::move(ordered));
    }
    return result;
}

}  // namespace skedra
