#pragma once

// The enumerations of the graph model. Each member's text value is its own
// name, which is what appears in class attributes and debug output.

#include <array>
#include <optional>
#include <string_view>

namespace skedra {

enum class DiagramType { flowchart, sequence, class_diagram, state, er, gantt, pie, mindmap, git_graph };

// TB and TD mean the same everywhere: top to bottom.
enum class Direction { TB, TD, BT, LR, RL };

enum class NodeShape {
    rect,
    rounded,
    stadium,
    subroutine,
    cylinder,
    circle,
    asymmetric,
    diamond,
    hexagon,
    parallelogram,
    parallelogram_alt,
    trapezoid,
    trapezoid_alt,
    double_circle,
};

enum class EdgeType { arrow, open, dotted, dotted_arrow, thick, thick_arrow, invisible };

enum class ArrowType { none, arrow, circle, cross };

std::string_view to_string(DiagramType value);
std::string_view to_string(Direction value);
std::string_view to_string(NodeShape value);
std::string_view to_string(EdgeType value);
std::string_view to_string(ArrowType value);

// Exact, case-sensitive lookups of a member by its text value.
std::optional<DiagramType> diagram_type_from_string(std::string_view text);
std::optional<Direction> direction_from_string(std::string_view text);
std::optional<NodeShape> node_shape_from_string(std::string_view text);
std::optional<EdgeType> edge_type_from_string(std::string_view text);
std::optional<ArrowType> arrow_type_from_string(std::string_view text);

// True for TB and TD.
inline bool is_top_down(Direction direction)
{
    return direction == Direction::TB || direction == Direction::TD;
}

// True for LR and RL, where layers run along x.
inline bool is_horizontal(Direction direction)
{
    return direction == Direction::LR || direction == Direction::RL;
}

}  // namespace skedra
