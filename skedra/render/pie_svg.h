#pragma once

#include <string>

#include "skedra/ir/pie_chart.h"
#include "skedra/theme/theme.h"

namespace skedra {

// One standalone SVG document: the disc with its slices and percentages and
// a legend on the right. Pies keep their own colours and fonts, so `theme`
// has no effect. Throws ParseError for a chart whose values add up to zero
// or to more than the floating-point range.
std::string render_pie_svg(const PieChart& chart, const Theme* theme = nullptr);

}  // namespace skedra
