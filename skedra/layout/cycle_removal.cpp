/*
 * Finds edges whose reversal leaves the graph acyclic by running an iterative depth-first search
 * and turning round every edge that reaches a vertex still on the current path. The three-state
 * mark tells such back edges apart from edges into finished vertices, which are kept as they are.
 * The result lists the input edges in input order, keeping each edge's index, with the reversed
 * ones swapped end for end.
 */
#include "skedra/layout/cycle_removal.h"

#include <unordered_map>
#include <utility>

namespace skedra {
namespace {

enum class Mark : unsigned char { unvisited, on_path, finished };

}  // namespace

AcyclicGraph remove_cycles(const std::vector<std::string>& vertices, const EdgeList& edges)
{
    // Vertices as small integers; endpoints missing from the list still get
    // one so that nothing is lost.
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::string> order;
    auto id_of = [&](const std::string& v) {
        auto [it, inserted] = index.emplace(v, order.size());
        if (inserted)
            order.push_back(v);
        return it->second;
    };
    for (const auto& v : vertices)
        id_of(v);
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> successors;
    for (const auto& e : edges) {
        const std::size_t s = id_of(e.source);
        const std::size_t t = id_of(e.target);
        // Endpoints seen only in edges can add ids while this loop runs, so the successor table
        // grows before each use.
        if (successors.size() < order.size())
            successors.resize(order.size());
        successors[s].emplace_back(t, e.index);
    }
    successors.resize(order.size());

    AcyclicGraph result;
    std::vector<Mark> mark(order.size(), Mark::unvisited);
    // An explicit stack of (vertex, next successor) keeps very long chains
    // off the call stack.
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    // Only listed vertices start a search; an endpoint missing from the list is visited only when
    // an edge reaches it.
    for (const auto& start_id : vertices) {
        const std::size_t start = index.at(start_id);
        if (mark[start] != Mark::unvisited)
            continue;
        mark[start] = Mark::on_path;
        stack.emplace_back(start, 0);
        while (!stack.empty()) {
            auto& [u, next] = stack.back();
            if (next == successors[u].size()) {
                mark[u] = Mark::finished;
                stack.pop_back();
                continue;
            }
            const auto [v, edge_index] = successors[u][next++];
            // Example: with a→b (0), b→c (1) and c→a (2) searched from a, c→a finds a still on the
            // path, so edge 2 is reversed and later emitted as a→c. A self-loop always lands here.
            if (mark[v] == Mark::on_path) {
                result.reversed.insert(edge_index);
            } else if (mark[v] == Mark::unvisited) {
                mark[v] = Mark::on_path;
                stack.emplace_back(v, 0);
            }
        }
    }

    result.edges.reserve(edges.size());
    for (const auto& e : edges) {
        if (result.reversed.count(e.index))
            result.edges.push_back({e.target, e.source, e.index});
        else
            result.edges.push_back(e);
    }
    return result;
}

}  // namespace skedra
