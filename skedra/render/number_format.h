#pragma once

#include <string>
#include <string_view>

namespace skedra {

// Shortest decimal text that reads back as the same double, with ".0" on
// whole values (10.0, 12.5, 1e-05), as path data and shape elements write it.
std::string format_float(double value);

// Rounded to two decimals without trailing zeros or point; -0 becomes 0.
// 5.0 -> "5", 2.50 -> "2.5", 3.14159 -> "3.14".
std::string round_coord(double value);

// Replaces every number with three or more decimals in `text` by its value
// rounded to two decimals (trailing zeros and point removed).
std::string round_svg_coords(std::string_view text);

// Appends what round_svg_coords(format_float(value)) gives, without
// writing and reading back the long form: for a drawing whose numbers are
// written trimmed.
void append_trimmed_number(std::string& out, double value);

// True when round_svg_coords would change `text`.
bool has_long_decimals(std::string_view text);

}  // namespace skedra
