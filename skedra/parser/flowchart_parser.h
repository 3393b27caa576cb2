#pragma once

// Mermaid flowchart text ("graph"/"flowchart" and its statements) to the
// graph model. Pure: no state survives a call.

#include <string_view>

#include "skedra/ir/diagram.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// Throws ParseError for invalid input; nothing partial is returned.
Diagram parse_flowchart(std::string_view text);

}  // namespace skedra
