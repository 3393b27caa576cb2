#pragma once

// Mermaid flowchart text ("graph"/"flowchart" and its statements) to the
// graph model. Pure: no state survives a call.

#include <cstddef>
#include <string_view>

#include "skedra/ir/diagram.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// "A & B --> C & D" multiplies out; a few kilobytes of text could ask for
// hundreds of thousands of edges. A flowchart may have this many edges, or
// one per byte of its text when that is more, so work stays in proportion
// to what was written.
inline constexpr std::size_t kMaxFlowchartEdges = 5000;

// Throws ParseError for invalid input and for more edges than the limit
// above; nothing partial is returned.
Diagram parse_flowchart(std::string_view text);

}  // namespace skedra
