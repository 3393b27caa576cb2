#pragma once

// Mermaid gitGraph text (commit, branch, checkout, merge, cherry-pick) to
// the gitGraph model.

#include <string_view>

#include "skedra/ir/git_graph.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// Throws ParseError for an empty text, a missing header, unknown commands,
// duplicate ids, unknown branches and cherry-pick sources; every failure
// after the header carries its line number.
GitGraph parse_gitgraph(std::string_view text);

}  // namespace skedra
