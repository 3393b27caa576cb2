#pragma once

// The colours, fonts and sizes the SVG writers draw with: one immutable
// record, four built-in instances and the lookup by name.

#include <map>
#include <string>
#include <string_view>

namespace skedra {

inline constexpr std::string_view kDefaultFontFamily =
    "\"trebuchet ms\", verdana, arial, sans-serif, \"Apple Color Emoji\", \"Segoe UI Emoji\", "
    "\"Noto Color Emoji\", \"Twemoji Mozilla\"";

// Values are CSS texts inserted unchanged into attributes and style rules.
// Build a variant with designated initialisers: Theme{.node_fill = "#fff"}.
struct Theme {
    std::string node_fill = "#ECECFF";
    std::string node_stroke = "#9370DB";
    std::string node_stroke_width = "1";
    std::string node_text_color = "#333333";
    std::string node_font_size = "16px";
    double node_border_radius = 5.0;
    std::string edge_stroke = "#333333";
    std::string edge_stroke_width = "2";
    std::string edge_label_bg = "rgba(232,232,232,0.8)";
    std::string edge_label_font_size = "12px";
    std::string subgraph_fill = "#ffffde";
    std::string subgraph_stroke = "#aaaa33";
    std::string subgraph_stroke_width = "1";
    std::string subgraph_title_font_size = "12px";
    std::string font_family = std::string(kDefaultFontFamily);
    std::string text_color = "#333333";
    std::string background_color = "white";
    // Behind a sequence fragment's type tag ("LOOP"), which is drawn in
    // text_color: the two must read together.
    std::string fragment_tag_fill = "#e8e8e8";

    friend bool operator==(const Theme&, const Theme&) = default;
};

// One shared instance each. Writers that must tell the built-in default from
// an equal custom record compare addresses with &DEFAULT_THEME.
inline const Theme DEFAULT_THEME{};
inline const Theme DARK_THEME{
    .node_fill = "#1f2937",
    .node_stroke = "#4a6785",
    .node_text_color = "#cccccc",
    .edge_stroke = "#cccccc",
    .edge_label_bg = "rgba(31,32,32,0.8)",
    .subgraph_fill = "#2d3748",
    .subgraph_stroke = "#4a6785",
    .text_color = "#cccccc",
    .background_color = "#1f2020",
    .fragment_tag_fill = "#2d3748",
};
inline const Theme FOREST_THEME{
    .node_fill = "#cde498",
    .node_stroke = "#13540c",
    .edge_stroke = "#13540c",
    .edge_label_bg = "rgba(205,228,152,0.8)",
    .subgraph_fill = "#e8f5e9",
    .subgraph_stroke = "#388e3c",
};
inline const Theme NEUTRAL_THEME{
    .node_fill = "#eeeeee",
    .node_stroke = "#999999",
    .edge_label_bg = "rgba(238,238,238,0.8)",
    .subgraph_fill = "#f5f5f5",
    .subgraph_stroke = "#cccccc",
};

// Built-in theme names to their shared instances, sorted by name.
const std::map<std::string, const Theme*, std::less<>>& THEMES();

// The built-in theme of that exact (case-sensitive) name; any other name
// throws std::invalid_argument naming it and the valid names.
const Theme& get_theme(std::string_view name);

}  // namespace skedra
