#pragma once

// The model of a Gantt chart: sections of tasks, each task's start and end
// resolved to calendar days.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace skedra {

using GanttDate = std::chrono::sys_days;

struct GanttTask {
  std::string name;
  std::optional<std::string> id;
  std::set<std::string> modifiers;  // a subset of crit, done, active
  GanttDate start_date;
  GanttDate end_date;  // start + duration: the day after the last day
  long duration_days = 0;

  friend bool operator==(const GanttTask&, const GanttTask&) = default;
};

struct GanttSection {
  std::string name;  // empty for the tasks before the first section line
  std::vector<GanttTask> tasks;  // at least one

  friend bool operator==(const GanttSection&, const GanttSection&) = default;
};

struct GanttChart {
  std::string title;
  std::string date_format = "YYYY-MM-DD";  // recorded only: dates are always read as YYYY-MM-DD
  std::vector<GanttSection> sections;

  friend bool operator==(const GanttChart&, const GanttChart&) = default;
};

// YYYY-MM-DD.
std::string format_gantt_date(GanttDate date);

}  // namespace skedra
