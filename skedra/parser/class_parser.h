#pragma once

// Mermaid class diagram text ("classDiagram" and its class blocks,
// annotations, relations and member lines) to the class model. Lenient: a
// line that fits no statement is skipped. Pure: no state survives a call.

#include <string_view>

#include "skedra/ir/class_model.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// Throws ParseError "Empty input" for a text without statements and
// "Line N: Expected 'classDiagram' declaration, got: '...'" for a wrong header.
ClassDiagram parse_class_diagram(std::string_view text);

// One member text ("+eat(food) bool", "-age: int") as a field or method.
ClassMember parse_class_member(std::string_view text);

}  // namespace skedra
