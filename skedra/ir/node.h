#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "skedra/ir/enums.h"
#include "skedra/ir/ordered_map.h"

namespace skedra {

using PropertyMap = OrderedMap<std::string, std::string>;

// One node of a diagram. Its label may hold "<br/>", Markdown emphasis and
// icon tokens; the measurer and writers understand all three.
struct Node {
    std::string id{};
    std::string label{};
    NodeShape shape = NodeShape::rect;
    std::vector<std::string> css_classes{};
    // Carried for callers that build their own models; nothing in the
    // renderer reads it, but it is part of the value.
    std::optional<PropertyMap> inline_style{};

    friend bool operator==(const Node&, const Node&) = default;
};

std::size_t hash_value(const Node& node);

}  // namespace skedra

template <>
struct std::hash<skedra::Node> {
    std::size_t operator()(const skedra::Node& node) const { return skedra::hash_value(node); }
};
