#pragma once

// Mermaid Gantt text ("gantt", title, dateFormat, sections and task lines)
// to the Gantt model, every task's dates resolved.

#include <string_view>

#include "skedra/ir/gantt_chart.h"
#include "skedra/parser/parse_error.h"

namespace skedra {

// Throws ParseError for an empty text, a missing header, a malformed task
// line, a reference to a task not defined before, and dates that are no
// calendar day or lie outside the years 1 to 9999; task-line errors carry the
// line number.
GanttChart parse_gantt(std::string_view text);

}  // namespace skedra
