/*
 * Turns layered vertex lists into centre points in top-to-bottom space, then adjusts them in
 * separate passes. assign_coordinates places every vertex, offset_back_edge_dummies pushes the
 * dummies of turned-round edges into side channels, align_parent_child_chains straightens single
 * parent-child pairs, and apply_direction maps the result to the diagram's direction. Each pass
 * reads a Positions and returns a new one, so the passes chain on each other's output. Only x
 * changes in the middle two passes; only apply_direction swaps or mirrors the axes.
 */
#include "skedra/layout/coordinates.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

namespace skedra {

Positions assign_coordinates(const LayerLists& layers, const Sizes& sizes, double rank_sep, double node_sep,
                             bool horizontal)
{
    auto size_of = [&](const std::string& v) { return sizes.at(v); };
    std::vector<double> layer_widths;
    layer_widths.reserve(layers.size());
    double drawing_width = 0.0;
    for (const auto& layer : layers) {
        double width = 0.0;
        for (const auto& v : layer)
            width += size_of(v).width;
        // The empty check keeps layer.size() - 1 from wrapping round on an unsigned zero.
        if (!layer.empty())
            width += node_sep * static_cast<double>(layer.size() - 1);
        layer_widths.push_back(width);
        drawing_width = std::max(drawing_width, width);
    }

    Positions positions;
    double y = 0.0;
    // Example: layers [[a 100x40, b 60x30], [c 80x50]] with node_sep 20 and rank_sep 40 give layer
    // widths 180 and 80. a lands at (50, 20) and b at (150, 20), y becomes 80, and c, shifted by
    // (180 - 80) / 2 = 50, lands at (90, 105).
    for (std::size_t i = 0; i < layers.size(); ++i) {
        double depth = 0.0;
        for (const auto& v : layers[i])
            depth = std::max(depth, horizontal ? size_of(v).width : size_of(v).height);
        // Starting at half the spare width centres each layer against the widest one.
        double x = (drawing_width - layer_widths[i]) / 2.0;
        for (const auto& v : layers[i]) {
            const double width = size_of(v).width;
            positions.set(v, Point{x + width / 2.0, y + depth / 2.0});
            x += width + node_sep;
        }
        y += depth + rank_sep;
    }
    return positions;
}

Positions offset_back_edge_dummies(const Positions& positions, const Sizes& sizes, const LayerLists& layers,
                                   const DummyMap& dummies, const ReversedSet& reversed, double channel_offset)
{
    // Dummy vertices of reversed edges, by edge index (sorted).
    std::map<std::size_t, std::vector<std::string>> by_edge;
    // Only reversed edges count, and grouping through std::map makes the channel order follow edge
    // index rather than the iteration order of dummies.
    for (const auto& [dummy, edge] : dummies) {
        if (reversed.count(edge.index))
            by_edge[edge.index].push_back(dummy);
    }
    // With one reversed edge or none there is nothing to keep apart, and the input comes back
    // unchanged.
    if (by_edge.size() < 2)
        return positions;

    std::unordered_map<std::string, std::size_t> layer_of;
    std::vector<std::optional<double>> right_edge(layers.size());
    bool any_right_edge = false;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        for (const auto& v : layers[i]) {
            layer_of.emplace(v, i);
            // Dummies are skipped so that a layer's right edge is set by real boxes only; a layer
            // holding only dummies keeps no value.
            if (dummies.contains(v))
                continue;
            const Point* p = positions.find(v);
            if (!p)
                continue;
            const double right = p->x + sizes.at(v).width / 2.0;
            right_edge[i] = right_edge[i] ? std::max(*right_edge[i], right) : right;
            any_right_edge = true;
        }
    }
    // When no layer has a positioned real vertex there is no edge to measure from, so nothing
    // moves.
    if (!any_right_edge)
        return positions;

    Positions moved = positions;
    std::size_t channel = 0;
    for (const auto& [edge_index, edge_dummies] : by_edge) {
        // Channel k, counted from zero in edge index order, sits (k + 1) * channel_offset right of
        // the layer's rightmost box. With offset 30 and a right edge of 200, the first reversed
        // edge's dummies go to x 230 and the second's to 260.
        const double offset = static_cast<double>(channel + 1) * channel_offset;
        ++channel;
        for (const auto& dummy : edge_dummies) {
            Point* p = moved.find(dummy);
            auto layer = layer_of.find(dummy);
            if (!p || layer == layer_of.end())
                continue;
            // A layer without real vertices measures from x 0.
            p->x = right_edge[layer->second].value_or(0.0) + offset;
        }
    }
    return moved;
}

Positions align_parent_child_chains(const Positions& positions, const LayerLists& layers,
                                    const EdgeList& acyclic_edges, const DummyMap& dummies, const Sizes& sizes,
                                    double gap, double line_gap)
{
    auto is_real = [&](const std::string& v) { return positions.contains(v) && !dummies.contains(v); };
    std::unordered_map<std::string, int> layer_of;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        for (const auto& v : layers[i]) {
            if (is_real(v))
                layer_of.emplace(v, static_cast<int>(i));
        }
    }
    // Each vertex's real neighbours on the next layer up and down, counted
    // once over the edges rather than per vertex: a parent of thousands of
    // children would otherwise be looked through once per child.
    struct Links {
        std::size_t parents_above = 0;
        const std::string* parent = nullptr;
        std::size_t children_below = 0;
    };
    std::unordered_map<std::string, Links> links;
    // Only edges between two real vertices on adjacent layers, with the source directly above the
    // target, count as links; edges through dummies or skipping layers are ignored.
    for (const auto& e : acyclic_edges) {
        auto source = layer_of.find(e.source);
        auto target = layer_of.find(e.target);
        if (source == layer_of.end() || target == layer_of.end() || target->second != source->second + 1)
            continue;
        ++links[e.source].children_below;
        Links& child = links[e.target];
        ++child.parents_above;
        // The pointer refers to the key stored in layer_of, which is not changed after this point.
        child.parent = &source->first;
    }

    Positions aligned = positions;
    // A vertex moves towards its parent only as far as its neighbours in the
    // layer leave room: moved onto a neighbour box it would hide it, onto a
    // neighbour line's stand-in it would stand on that line. Each move keeps
    // the order of its layer, so no vertex passes over one further along.
    auto half_width = [&](const std::string& v) {
        const TextSize* size = sizes.find(v);
        return size ? size->width / 2.0 : 0.0;
    };
    auto gap_to = [&](const std::string& v) { return dummies.contains(v) ? line_gap : gap; };
    // Layers go top down from the second, and vertices left to right, with neighbours and parents
    // read from aligned. A parent moved earlier is therefore followed at its new place, and a left
    // neighbour's new place sets the lower bound.
    for (std::size_t i = 1; i < layers.size(); ++i) {
        const auto& layer = layers[i];
        for (std::size_t at = 0; at < layer.size(); ++at) {
            const std::string& v = layer[at];
            auto found = links.find(v);
            // Both sides must be single: exactly one parent above, and that parent with exactly
            // one child below.
            if (found == links.end() || found->second.parents_above != 1 || !is_real(v))
                continue;
            const std::string& parent = *found->second.parent;
            if (links.at(parent).children_below != 1)
                continue;
            Point& point = aligned.at(v);
            const double half = half_width(v);
            double lowest = -INFINITY;
            double highest = INFINITY;
            if (const Point* left = at > 0 ? aligned.find(layer[at - 1]) : nullptr)
                lowest = left->x + half_width(layer[at - 1]) + gap_to(layer[at - 1]) + half;
            if (const Point* right = at + 1 < layer.size() ? aligned.find(layer[at + 1]) : nullptr)
                highest = right->x - half_width(layer[at + 1]) - gap_to(layer[at + 1]) - half;
            const double parent_x = aligned.at(parent).x;
            // A difference of at most 1 counts as aligned, and crossed bounds mean the neighbours
            // leave no room.
            if (std::abs(parent_x - point.x) <= 1.0 || lowest > highest)
                continue;
            // Widening the range to include the current x lets a vertex already too close to a
            // neighbour still move towards its parent but never further away. Example: a vertex at
            // x 100 with half width 25, under a parent at 200, has a right neighbour box at 250
            // with half width 30 and gap 20. highest is then 175, and the vertex stops at 175.
            point.x = std::clamp(parent_x, std::min(lowest, point.x), std::max(highest, point.x));
        }
    }
    return aligned;
}

Positions apply_direction(const Positions& positions, Direction direction)
{
    Positions turned;
    switch (direction) {
    case Direction::TB:
    case Direction::TD:
        return positions;
    case Direction::BT: {
        // BT mirrors each y in the largest y, so the last layer goes to the top; the first flag
        // seeds the maximum from a real point rather than from 0.
        double y_max = 0.0;
        bool first = true;
        for (const auto& [v, p] : positions) {
            y_max = first ? p.y : std::max(y_max, p.y);
            first = false;
        }
        for (const auto& [v, p] : positions)
            turned.set(v, Point{p.x, y_max - p.y});
        return turned;
    }
    case Direction::LR:
    case Direction::RL: {
        // LR and RL swap the axes so that the layer axis becomes x; RL then mirrors x in its
        // largest value so the layers run right to left.
        for (const auto& [v, p] : positions)
            turned.set(v, Point{p.y, p.x});
        if (direction == Direction::RL) {
            double x_max = 0.0;
            bool first = true;
            for (const auto& [v, p] : turned) {
                x_max = first ? p.x : std::max(x_max, p.x);
                first = false;
            }
            for (const auto& entry : turned.entries())
                turned.at(entry.first).x = x_max - entry.second.x;
        }
        return turned;
    }
    }
    // Reached only for a Direction value outside the listed cases.
    return positions;
}

}  // namespace skedra
