#pragma once

// Settings that go into the layered layout and the records that come out of
// it. Lengths are pixels; x grows to the right, y downward.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "skedra/ir/enums.h"
#include "skedra/ir/ordered_map.h"

namespace skedra {

// Width and height of a measured text (widest line, all lines together).
struct TextSize {
    double width = 0.0;
    double height = 0.0;

    friend bool operator==(const TextSize&, const TextSize&) = default;
};

// Settings of one layout call; when a config is given its direction wins over
// the diagram's own.
struct LayoutConfig {
    double rank_sep = 40.0;  // gap between two consecutive layers
    double node_sep = 30.0;  // gap between neighbours in a layer, and between components
    Direction direction = Direction::TB;
    // Moves nodes and subgraphs until any two boxes are apart or one holds
    // the other (composite states, flowchart subgraphs).
    bool nest_subgraphs = false;
    // With nesting, whether every frame's layers open along the flow for
    // its padding and title band; flowcharts, whose siblings the
    // separation has already stepped apart, keep the gaps it gave them.
    bool open_frame_bands = true;
    // With nesting, whether a node moves only across the flow: a node moved
    // along it leaves its layer for the gap between two, where the lines of
    // that layer run on past it and cross it. Frames may still move along.
    bool nest_across_only = false;
    // With nesting, whether every frame stands over the layers its members
    // span as one column, as wide as its widest layer, the other vertices
    // of those layers beside it (flowcharts); otherwise a frame's
    // neighbours in each layer move out of its way (composite states).
    bool frame_columns = false;
    // Nodes drawn at another size than their layout box (pseudo-states):
    // nesting keeps the drawn boxes apart, while subgraph boxes still hold
    // the layout boxes.
    OrderedMap<std::string, TextSize> drawn_sizes{};
    // Room across a layer that a line passing it keeps for every further
    // relation between the same two boxes (drawn as lines of their own,
    // bowed apart), so that the bowed lines pass between the neighbours in
    // the layer; zero where none needs it.
    double pair_line_room = 0.0;

    friend bool operator==(const LayoutConfig&, const LayoutConfig&) = default;
};

// (text, font size) -> size of that text.
using MeasureFn = std::function<TextSize(const std::string& text, double font_size)>;

struct Point {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Point&, const Point&) = default;
};

// A node's box by its top-left corner.
struct NodeLayout {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    friend bool operator==(const NodeLayout&, const NodeLayout&) = default;
};

// One routed edge: a polyline from the source end to the target end.
struct EdgeLayout {
    std::vector<Point> points{};
    std::string source{};
    std::string target{};
    // The box (source or target) whose side the route's last leg drops onto
    // square, with room for labels beside it; empty for other routes.
    std::string dropped_onto{};

    friend bool operator==(const EdgeLayout&, const EdgeLayout&) = default;
};

struct SubgraphLayout {
    std::string id{};
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    std::optional<std::string> title{};

    friend bool operator==(const SubgraphLayout&, const SubgraphLayout&) = default;
};

// What the layout gives back. `nodes` keeps the diagram's node order, then
// the proxy entries of subgraphs that edges name; `subgraphs` is absent only
// for an empty diagram.
struct LayoutResult {
    OrderedMap<std::string, NodeLayout> nodes{};
    std::vector<EdgeLayout> edges{};
    double width = 0.0;
    double height = 0.0;
    std::optional<OrderedMap<std::string, SubgraphLayout>> subgraphs{};

    friend bool operator==(const LayoutResult&, const LayoutResult&) = default;
};

}  // namespace skedra
