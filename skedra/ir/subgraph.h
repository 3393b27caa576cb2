#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "skedra/ir/enums.h"

namespace skedra {

// A named, possibly nested group of nodes. Where the title is missing or
// empty, the id is shown instead.
struct Subgraph {
    std::string id{};
    std::optional<std::string> title{};
    std::optional<Direction> direction{};
    std::vector<std::string> node_ids{};   // direct members only
    std::vector<Subgraph> subgraphs{};     // groups nested directly inside

    friend bool operator==(const Subgraph&, const Subgraph&) = default;
};

std::size_t hash_value(const Subgraph& subgraph);

}  // namespace skedra

template <>
struct std::hash<skedra::Subgraph> {
    std::size_t operator()(const skedra::Subgraph& subgraph) const { return skedra::hash_value(subgraph); }
};
