/*
 * Computes std::hash values for the graph model by folding each field into a seed with combine.
 * Each type starts from its own seed: 0 for Node, 1 for Edge, 2 for StyleDef, 3 for Subgraph and 4
 * for Diagram. Sequences mix their length before their elements, an empty optional mixes a fixed
 * constant, and property maps and the class map are hashed in key order. hash_value for Diagram
 * calls the node, edge, subgraph and style hashes in turn, and the Subgraph hash recurses into its
 * children.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "skedra/ir/diagram.h"

namespace skedra {
namespace {

// Boost's mixing step, widened to 64 bits.
void combine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hash_text(const std::string& text) { return std::hash<std::string>{}(text); }

template <typename E>
std::size_t hash_enum(E value)
{
    return std::hash<int>{}(static_cast<int>(value)) + 1;
}

// An absent value hashes to its own constant, apart from every present one.
constexpr std::size_t kAbsentHash = 0x51ed270b27a3c0d1ULL;

template <typename T, typename F>
std::size_t hash_optional(const std::optional<T>& value, F&& hash)
{
    // The callable receives the contained value; an empty optional skips it.
    return value ? hash(*value) : kAbsentHash;
}

// Maps hash through their entries sorted by key, so insertion order does not
// change the hash of equal maps.
std::size_t hash_properties(const PropertyMap& map)
{
    // Pointers are sorted so that no key or value strings are copied.
    std::vector<const PropertyMap::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map)
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    // The seed starts at the entry count, so maps of different sizes start apart.
    std::size_t seed = map.size();
    for (const auto* entry : entries) {
        combine(seed, hash_text(entry->first));
        combine(seed, hash_text(entry->second));
    }
    return seed;
}

std::size_t hash_strings(const std::vector<std::string>& items)
{
    std::size_t seed = items.size();
    for (const auto& item : items)
        combine(seed, hash_text(item));
    return seed;
}

}  // namespace

std::size_t hash_value(const Node& node)
{
    std::size_t seed = 0;
    combine(seed, hash_text(node.id));
    combine(seed, hash_text(node.label));
    combine(seed, hash_enum(node.shape));
    combine(seed, hash_strings(node.css_classes));
    combine(seed, hash_optional(node.inline_style, hash_properties));
    return seed;
}

std::size_t hash_value(const Edge& edge)
{
    std::size_t seed = 1;
    combine(seed, hash_text(edge.source));
    combine(seed, hash_text(edge.target));
    combine(seed, hash_optional(edge.label, hash_text));
    combine(seed, hash_enum(edge.edge_type));
    combine(seed, hash_enum(edge.source_arrow));
    combine(seed, hash_enum(edge.target_arrow));
    // extra_length is mixed in because the defaulted equality of Edge compares it too, and equal
    // values must hash alike.
    combine(seed, std::hash<int>{}(edge.extra_length));
    return seed;
}

std::size_t hash_value(const StyleDef& style)
{
    std::size_t seed = 2;
    combine(seed, hash_text(style.target_id));
    combine(seed, hash_properties(style.properties));
    return seed;
}

std::size_t hash_value(const Subgraph& subgraph)
{
    std::size_t seed = 3;
    combine(seed, hash_text(subgraph.id));
    combine(seed, hash_optional(subgraph.title, hash_text));
    // A lambda wraps hash_enum because a function template cannot be passed by name without its
    // type.
    combine(seed, hash_optional(subgraph.direction, [](Direction d) { return hash_enum(d); }));
    combine(seed, hash_strings(subgraph.node_ids));
    // The child count goes in before the children, and the recursion is as deep as the subgraphs
    // are nested.
    combine(seed, subgraph.subgraphs.size());
    for (const auto& child : subgraph.subgraphs)
        combine(seed, hash_value(child));
    return seed;
}

std::size_t hash_value(const Diagram& diagram)
{
    std::size_t seed = 4;
    combine(seed, hash_enum(diagram.type));
    combine(seed, hash_enum(diagram.direction));
    // Nodes, edges, subgraphs and styles are mixed in written order, since order is part of a
    // Diagram's value.
    combine(seed, diagram.nodes.size());
    for (const auto& node : diagram.nodes)
        combine(seed, hash_value(node));
    combine(seed, diagram.edges.size());
    for (const auto& edge : diagram.edges)
        combine(seed, hash_value(edge));
    combine(seed, diagram.subgraphs.size());
    for (const auto& subgraph : diagram.subgraphs)
        combine(seed, hash_value(subgraph));
    combine(seed, diagram.styles.size());
    for (const auto& style : diagram.styles)
        combine(seed, hash_value(style));

    std::vector<const std::pair<std::string, PropertyMap>*> classes;
    for (const auto& entry : diagram.classes)
        classes.push_back(&entry);
    // Classes are sorted by name, so two diagrams whose class maps differ only in insertion order
    // hash alike.
    std::sort(classes.begin(), classes.end(), [](auto* a, auto* b) { return a->first < b->first; });
    combine(seed, classes.size());
    for (const auto* entry : classes) {
        combine(seed, hash_text(entry->first));
        combine(seed, hash_properties(entry->second));
    }
    return seed;
}

}  // namespace skedra
