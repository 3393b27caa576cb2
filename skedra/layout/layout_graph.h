#pragma once

// The working vocabulary of the layered layout's phases: vertices are ids,
// edges are (source, target, index) triples whose index is the edge's place
// in the diagram, so every phase can still tell which diagram edge a piece
// belongs to.

#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "skedra/ir/enums.h"
#include "skedra/ir/ordered_map.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

struct EdgeTriple {
    std::string source;
    std::string target;
    std::size_t index = 0;

    friend bool operator==(const EdgeTriple&, const EdgeTriple&) = default;
};

using EdgeList = std::vector<EdgeTriple>;
// Indices of the edges that cycle removal turned round.
using ReversedSet = std::set<std::size_t>;
// Vertex -> layer (0 at the top), in the order the entries were made; that
// order is the first order of the vertices within each layer.
using LayerMap = OrderedMap<std::string, int>;
// One ordered list of vertices per layer, from layer 0 down.
using LayerLists = std::vector<std::vector<std::string>>;
// Dummy vertex -> the acyclic edge it is a piece of.
using DummyMap = OrderedMap<std::string, EdgeTriple>;
// Centre points and sizes per vertex.
using Positions = OrderedMap<std::string, Point>;
using Sizes = OrderedMap<std::string, TextSize>;
// Vertex -> node shape, for clipping edges at the right outline.
using ShapeMap = std::unordered_map<std::string, NodeShape>;

// Hands out dummy vertex ids that clash with no real vertex and with no
// earlier dummy of the same layout call.
class DummyIdSource {
public:
    explicit DummyIdSource(std::unordered_set<std::string> taken = {}) : taken_(std::move(taken)) {}

    std::string next()
    {
        while (true) {
            std::string id = "__dummy_" + std::to_string(counter_++);
            if (!taken_.count(id))
                return id;
        }
    }

    // How many ids were handed out so far.
    std::size_t issued() const { return counter_; }

private:
    std::unordered_set<std::string> taken_;
    std::size_t counter_ = 0;
};

}  // namespace skedra
