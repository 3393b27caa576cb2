#pragma once

// The model of a mindmap: a tree of labelled nodes, each with a shape chosen
// by the delimiters around its text.

#include <string>
#include <string_view>
#include <vector>

namespace skedra {

enum class MindmapShape { CIRCLE, ROUNDED_RECT, RECT, CLOUD, DEFAULT };

std::string_view to_string(MindmapShape shape);  // "circle", "rounded_rect", ...

struct MindmapNode {
  std::string id;
  std::string label;
  MindmapShape shape = MindmapShape::DEFAULT;
  std::vector<MindmapNode> children;  // text order

  friend bool operator==(const MindmapNode&, const MindmapNode&) = default;
};

struct MindmapDiagram {
  MindmapNode root;

  friend bool operator==(const MindmapDiagram&, const MindmapDiagram&) = default;
};

}  // namespace skedra
