/*
 * Converts the graph-model enumerations to and from text through name tables indexed by each
 * enumerator's underlying value. to_string reads a table at that index. Each *_from_string call
 * scans the same table through lookup and casts the matching position back to the enum. Both
 * directions agree only while each table lists its names in declaration order.
 */
#include "skedra/ir/enums.h"

namespace skedra {
namespace {

// Position i must hold the name of the enumerator whose value is i; a new enumerator needs its
// name at the same position and a larger array size.
constexpr std::array<std::string_view, 9> kDiagramTypeNames{
    "flowchart", "sequence", "class_diagram", "state", "er", "gantt", "pie", "mindmap", "git_graph"};
// TB and TD keep separate entries, so "TD" reads back as TD and not as TB.
constexpr std::array<std::string_view, 5> kDirectionNames{"TB", "TD", "BT", "LR", "RL"};
constexpr std::array<std::string_view, 14> kNodeShapeNames{
    "rect",    "rounded", "stadium",       "subroutine", "cylinder",  "circle",        "asymmetric",
    "diamond", "hexagon", "parallelogram", "parallelogram_alt", "trapezoid", "trapezoid_alt", "double_circle"};
constexpr std::array<std::string_view, 7> kEdgeTypeNames{
    "arrow", "open", "dotted", "dotted_arrow", "thick", "thick_arrow", "invisible"};
constexpr std::array<std::string_view, 4> kArrowTypeNames{"none", "arrow", "circle", "cross"};

// A linear scan where the first exact match wins; a difference of case gives no match, so "lr"
// gives none.
template <typename E, std::size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& names, std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace

// The value indexes its table directly, so these are constant-time reads.
std::string_view to_string(DiagramType value) { return kDiagramTypeNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(Direction value) { return kDirectionNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(NodeShape value) { return kNodeShapeNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(EdgeType value) { return kEdgeTypeNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(ArrowType value) { return kArrowTypeNames[static_cast<std::size_t>(value)]; }

std::optional<DiagramType> diagram_type_from_string(std::string_view text)
{
    return lookup<DiagramType>(kDiagramTypeNames, text);
}
std::optional<Direction> direction_from_string(std::string_view text)
{
    return lookup<Direction>(kDirectionNames, text);
}
std::optional<NodeShape> node_shape_from_string(std::string_view text)
{
    return lookup<NodeShape>(kNodeShapeNames, text);
}
std::optional<EdgeType> edge_type_from_string(std::string_view text)
{
    return lookup<EdgeType>(kEdgeTypeNames, text);
}
std::optional<ArrowType> arrow_type_from_string(std::string_view text)
{
    return lookup<ArrowType>(kArrowTypeNames, text);
}

}  // namespace skedra
