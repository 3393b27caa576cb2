#pragma once

// Mermaid state diagram text ("stateDiagram" or "stateDiagram-v2") to the
// state model: one statement per line, composite states as blocks between
// "state X {" and "}". Lenient: a line that fits no statement is skipped.
// Pure: no state survives a call.

#include <cstddef>
#include <string_view>

#include "skedra/ir/state_model.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// Composite states nest at most this deep; deeper text is refused rather
// than risk the stack of every stage that walks the tree.
inline constexpr std::size_t kMaxCompositeDepth = 500;

// Throws ParseError "Empty input", "Line N: Expected 'stateDiagram' or
// 'stateDiagram-v2' declaration, got: '...'", "Line N: Unexpected '}'" and
// "Unclosed composite state 'X'".
StateDiagram parse_state_diagram(std::string_view text);

// Steps the transition search has taken on this thread so far: one per arrow
// tried and one per place a target might end. Tests compare it across line
// lengths to show the search stays linear.
std::size_t transition_search_steps();

}  // namespace skedra
