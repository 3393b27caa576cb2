#pragma once

// Mermaid mindmap text ("mindmap", then one node per line, the tree given by
// indentation) to the mindmap model.

#include <string_view>
#include <tuple>

#include "skedra/ir/mindmap.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// Throws ParseError "Empty input", "Missing 'mindmap' keyword" or "No root
// node found in mindmap".
MindmapDiagram parse_mindmap(std::string_view text);

struct MindmapNodeText {
  std::string id;
  std::string label;
  MindmapShape shape = MindmapShape::DEFAULT;
};

// id((circle)), id))cloud((, id(rounded), id[rect], else plain text.
MindmapNodeText parse_mindmap_node_text(std::string_view raw);

}  // namespace skedra
