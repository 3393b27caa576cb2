/*
 * Builds the layers of the layered layout in three steps that are called in sequence. First comes
 * longest-path layering over the acyclic edges. Next, every edge spanning several layers is
 * replaced by a chain of dummy vertices. Last, the vertices are grouped into one list per layer.
 * The second step copies the first step's layer map and extends it, and that map's entry order
 * becomes the order inside each layer list.
 */
#include "skedra/layout/layering.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace skedra {

LayerMap longest_path_layering(const std::vector<std::string>& vertices, const EdgeList& acyclic_edges)
{
    // Stores pointers into acyclic_edges instead of copies of the strings; they stay valid for the
    // whole call.
    std::unordered_map<std::string, std::vector<const std::string*>> predecessors;
    for (const auto& e : acyclic_edges)
        predecessors[e.target].push_back(&e.source);
    static const std::vector<const std::string*> kNone;
    auto preds_of = [&](const std::string& v) -> const std::vector<const std::string*>& {
        auto found = predecessors.find(v);
        return found == predecessors.end() ? kNone : found->second;
    };

    LayerMap layers;
    // Explicit stack of (vertex, next predecessor to look at): a chain of
    // thousands of vertices must not recurse.
    std::vector<std::pair<const std::string*, std::size_t>> stack;
    for (const auto& start : vertices) {
        if (layers.contains(start))
            continue;
        // Making the entry on push also marks the vertex as visited, so a vertex reached along
        // several paths is pushed only once.
        layers.set(start, 0);  // provisional; the entry order is what counts here
        stack.emplace_back(&start, 0);
        while (!stack.empty()) {
            // The reference is taken afresh on each pass because emplace_back below may reallocate
            // the stack; next is advanced before that push.
            auto& [vertex, next] = stack.back();
            const auto& preds = preds_of(*vertex);
            if (next < preds.size()) {
                const std::string* pred = preds[next++];
                if (!layers.contains(*pred)) {
                    layers.set(*pred, 0);
                    stack.emplace_back(pred, 0);
                }
                continue;
            }
            // Every predecessor is finished by now, because the edges are acyclic. For example,
            // predecessors at layers 0 and 2 give layer 3.
            int layer = 0;
            for (const std::string* pred : preds)
                layer = std::max(layer, layers.at(*pred) + 1);
            layers.at(*vertex) = layer;
            stack.pop_back();
        }
    }
    return layers;
}

DummyExpansion insert_dummy_nodes(const LayerMap& layers, const EdgeList& acyclic_edges, DummyIdSource& ids)
{
    // ids.issued() counts the dummies this source has already handed out, so the limit holds
    // across every call that shares it. Counting first means nothing is created before a throw. An
    // edge from layer 1 to layer 4 needs 2 dummies.
    std::size_t needed = 0;
    for (const auto& e : acyclic_edges)
        needed += static_cast<std::size_t>(std::max(0, layers.at(e.target) - layers.at(e.source) - 1));
    if (ids.issued() + needed > kMaxDummyVertices)
        throw std::length_error("Diagram too large to lay out: its edges would pass through more than " +
                                std::to_string(kMaxDummyVertices) + " layers in all");
    DummyExpansion result{layers, {}, {}};
    for (const auto& e : acyclic_edges) {
        const int from = layers.at(e.source);
        const int to = layers.at(e.target);
        // After longest-path layering, to - from is at least 1; such edges pass through unchanged.
        if (to - from <= 1) {
            result.unit_edges.push_back(e);
            continue;
        }
        std::string previous = e.source;
        // An edge from layer 1 to layer 4 becomes source → dummy in layer 2 → dummy in layer 3 →
        // target: three links, each carrying the edge's index.
        for (int layer = from + 1; layer < to; ++layer) {
            std::string dummy = ids.next();
            result.layers.set(dummy, layer);
            result.dummies.set(dummy, e);
            result.unit_edges.push_back({previous, dummy, e.index});
            previous = std::move(dummy);
        }
        result.unit_edges.push_back({previous, e.target, e.index});
    }
    return result;
}

LayerLists build_layer_lists(const LayerMap& layers)
{
    int deepest = 0;
    for (const auto& [vertex, layer] : layers)
        deepest = std::max(deepest, layer);
    // deepest starts at 0, so an empty map still yields one empty list.
    LayerLists lists(static_cast<std::size_t>(deepest) + 1);
    for (const auto& [vertex, layer] : layers)
        lists[static_cast<std::size_t>(layer)].push_back(vertex);
    return lists;
}

}  // namespace skedra
