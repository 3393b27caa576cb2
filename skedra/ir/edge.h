#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "skedra/ir/enums.h"

namespace skedra {

// A connection between two endpoints, each the id of a node or of a subgraph.
struct Edge {
    std::string source{};
    std::string target{};
    std::optional<std::string> label{};
    EdgeType edge_type = EdgeType::arrow;
    ArrowType source_arrow = ArrowType::none;
    ArrowType target_arrow = ArrowType::arrow;
    // How many characters longer than its shortest form the written
    // operator was; kept for fidelity, unused by layout and writers.
    int extra_length = 0;

    friend bool operator==(const Edge&, const Edge&) = default;
};

std::size_t hash_value(const Edge& edge);

}  // namespace skedra

template <>
struct std::hash<skedra::Edge> {
    std::size_t operator()(const skedra::Edge& edge) const { return skedra::hash_value(edge); }
};
