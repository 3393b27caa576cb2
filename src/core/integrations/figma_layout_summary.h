#pragma once
// A Figma node read can answer with megabytes of JSON, far more than a chat
// message carries. The summary keeps the requested node's box, auto-layout
// and fill, its children down to a limited depth and fan-out under a total
// node budget, and the styles and components in use; a summary still longer
// than MAX_FIGMA_LAYOUT_MESSAGE_CHARS is shrunk in three stages. A node
// missing from the answer, or one Figma returned null for, becomes a small
// record that tells the assistant what to do next.
#include "utils/json.h"

#include <QString>

constexpr int MAX_FIGMA_LAYOUT_DEPTH = 3;
constexpr int MAX_FIGMA_CHILDREN_PER_NODE = 24;
constexpr int MAX_FIGMA_ROOT_CHILDREN = 48;
constexpr int MAX_FIGMA_TOTAL_NODES = 220;
constexpr int MAX_FIGMA_TEXT_CHARS = 280;
constexpr int MAX_FIGMA_NAME_CHARS = 120;
constexpr int MAX_FIGMA_LAYOUT_MESSAGE_CHARS = 24000;

// The summary of the node named by `parameters.node_id`, or an error record.
Json _extract_figma_layout_context(const Json& answer, const Json& parameters);
// The record shrunk until its JSON text fits, as far as the three stages go.
Json _fit_figma_layout_message(const Json& record);

// "#RRGGBB" of a Figma colour; null when it does not convert.
Json _figma_rgba_to_hex(const Json& color);
Json _figma_style_refs(const Json& node);
Json _figma_variant_props(const Json& node);
// A text cut to `limit` characters with "…"; other values unchanged.
Json _truncate_figma_value(const Json& value, int limit);
Json _figma_outline_item(const Json& summary);
