#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "skedra/ir/edge.h"
#include "skedra/ir/node.h"
#include "skedra/ir/style_def.h"
#include "skedra/ir/subgraph.h"

namespace skedra {

// The whole node-and-edge diagram. Order is part of the value: the layout
// breaks ties by the order of nodes, edges and subgraphs, so producers keep
// the written order.
struct Diagram {
    DiagramType type = DiagramType::flowchart;
    Direction direction = Direction::TB;
    std::vector<Node> nodes{};
    std::vector<Edge> edges{};
    std::vector<Subgraph> subgraphs{};  // top level; nested ones hang below
    std::vector<StyleDef> styles{};
    OrderedMap<std::string, PropertyMap> classes{};  // class name -> properties

    friend bool operator==(const Diagram&, const Diagram&) = default;
};

std::size_t hash_value(const Diagram& diagram);

}  // namespace skedra

template <>
struct std::hash<skedra::Diagram> {
    std::size_t operator()(const skedra::Diagram& diagram) const { return skedra::hash_value(diagram); }
};
