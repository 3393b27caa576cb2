#pragma once

// Mermaid sequence diagram text ("sequenceDiagram" and one statement per
// line) to the sequence model. Lenient: lines that fit no statement are
// skipped, a block without "end" closes at the end of the text.

#include <string_view>

#include "skedra/ir/sequence_diagram.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// Blocks (loop, alt, opt, and the unframed rect, par, critical, break and
// box) may nest this deep; deeper nesting is refused so that the recursive
// parse, model, layout and destruction stay within the stack.
inline constexpr int kMaxSequenceBlockDepth = 500;

// Throws ParseError "Expected 'sequenceDiagram' header" for a missing header
// and for blocks nested deeper than kMaxSequenceBlockDepth.
SequenceDiagram parse_sequence(std::string_view text);

}  // namespace skedra
