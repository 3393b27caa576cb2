#pragma once

#include <string>
#include <vector>

#include "skedra/ir/gantt_chart.h"
#include "skedra/theme/theme.h"

namespace skedra {

// One standalone SVG document: a row per section heading and per task, a bar
// per task on a shared time scale and a date axis with grid lines. Gantt
// charts keep their own colours, so `theme` has no effect.
std::string render_gantt_svg(const GanttChart& chart, const Theme* theme = nullptr);

// The axis ticks from `first` to `last`: every 2, 5, 14, 30, 60 or 90 days
// by the span's length, and `last` itself. Spans of more than about twelve
// years get New Year's days of round years instead, at most about 50 ticks
// whatever the span.
std::vector<GanttDate> compute_tick_dates(GanttDate first, GanttDate last);

}  // namespace skedra
