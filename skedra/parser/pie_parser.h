#pragma once

// Mermaid pie chart text ("pie [showData] [title ...]" and one
// `"label" : value` line per slice) to the pie model.

#include <string_view>

#include "skedra/ir/pie_chart.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// Throws ParseError for an empty text, a missing header, a malformed slice
// line (with its line number), no slices, and values that add up to zero or
// beyond the floating-point range (no angle can be drawn for those).
PieChart parse_pie(std::string_view text);

}  // namespace skedra
