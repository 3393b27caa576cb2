#pragma once

// The radial placement of a mindmap: the root in the middle, every subtree
// an angular sector in proportion to its number of nodes.

#include <string>
#include <vector>

#include "skedra/ir/mindmap.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

struct MindmapNodeLayout {
  std::string id;
  double x = 0.0;  // centre
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// Nodes are listed in depth-first pre-order (a node before its children),
// one entry per node: two nodes with the same id keep their own places.
struct MindmapLayoutResult {
  std::vector<MindmapNodeLayout> nodes;
  double width = 0.0;
  double height = 0.0;

  // The first node with this id, or null.
  const MindmapNodeLayout* find(const std::string& id) const;
};

MindmapLayoutResult layout_mindmap(const MindmapDiagram& diagram, const MeasureFn& measure_fn);

// Calls visit(node, depth) for every node in depth-first pre-order without
// recursion, the root at depth 0.
template <typename Visit>
void visit_mindmap(const MindmapNode& root, Visit&& visit) {
  struct Frame {
    const MindmapNode* node;
    int depth;
  };
  std::vector<Frame> stack{{&root, 0}};
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    visit(*frame.node, frame.depth);
    for (auto child = frame.node->children.rbegin(); child != frame.node->children.rend(); ++child) {
      stack.push_back({&*child, frame.depth + 1});
    }
  }
}

}  // namespace skedra
