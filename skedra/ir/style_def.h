#pragma once

#include <cstddef>
#include <string>

#include "skedra/ir/node.h"

namespace skedra {

// One `style` statement: CSS-like properties for one node, values as written.
struct StyleDef {
    std::string target_id{};
    PropertyMap properties{};

    friend bool operator==(const StyleDef&, const StyleDef&) = default;
};

std::size_t hash_value(const StyleDef& style);

}  // namespace skedra

template <>
struct std::hash<skedra::StyleDef> {
    std::size_t operator()(const skedra::StyleDef& style) const { return skedra::hash_value(style); }
};
