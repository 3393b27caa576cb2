#pragma once

// The working records that the layered layout's phases hand each other:
// vertex ids, sizes and centre positions, edges as (source, target, index)
// triples, ordered layers and the dummy vertices of long edges.

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "skedra/ir/enums.h"
#include "skedra/layout/layout_types.h"

namespace skedra {

struct Size {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const Size&, const Size&) = default;
};

// One diagram edge by its ends and its position in the diagram's edges; a
// reversed edge keeps its index.
struct EdgeTriple {
  std::string source;
  std::string target;
  int index = 0;
  friend bool operator==(const EdgeTriple&, const EdgeTriple&) = default;
};

using PositionMap = std::unordered_map<std::string, Point>;  // vertex -> centre
using SizeMap = std::unordered_map<std::string, Size>;
using LayerLists = std::vector<std::vector<std::string>>;
using DummyMap = std::unordered_map<std::string, EdgeTriple>;  // dummy -> its acyclic edge
using ReversedSet = std::set<int>;
using ShapeMap = std::unordered_map<std::string, NodeShape>;

}  // namespace skedra
