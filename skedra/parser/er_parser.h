#pragma once

// Mermaid entity-relationship text ("erDiagram", entity blocks and
// relationship lines) to the ER model. Lenient: a line that fits no
// statement is skipped. Pure: no state survives a call.

#include <string_view>

#include "skedra/ir/er_model.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// Throws ParseError "Empty input", "Expected 'erDiagram' declaration, got:
// '...'" or "Invalid attribute: '...'" (an attribute of fewer than two words).
ERDiagram parse_er_diagram(std::string_view text);

}  // namespace skedra
