#include "skedra/render/gantt_svg.h"

#include <algorithm>
#include <array>
#include <limits>

#include "skedra/measure/text_measurer.h"
#include "skedra/render/text_svg.h"
#include "skedra/text/utf8.h"

namespace skedra {
namespace {

constexpr int kLeftMargin = 180;
constexpr int kRightMargin = 30;
constexpr int kTopMargin = 20;
constexpr int kRowHeight = 32;
constexpr int kBarHeight = 22;
constexpr int kBarPadding = (kRowHeight - kBarHeight) / 2;
constexpr int kChartWidth = 600;
constexpr int kTickHeight = 20;
constexpr int kAxisMargin = 10;
constexpr int kTitleBand = 35;
constexpr int kWidth = kLeftMargin + kChartWidth + kRightMargin;
// Task names end at x 170 and must not run off the canvas's left edge.
constexpr double kLabelFontSize = 12;
constexpr double kLabelRoom = kLeftMargin - 20;
constexpr double kTickFontSize = 10;
constexpr double kTickLabelGap = 10;
// Spans that 90-day ticks would cut into more pieces than this (about twelve
// years) are marked in whole years instead.
constexpr long kMaxTickIntervals = 48;
constexpr double kDaysPerYear = 365.2425;

// The name as it fits the room left of the bars: cut after a code point,
// with an ellipsis, when it is wider.
std::string fitted_label(const std::string& name) {
  if (line_width(name, kLabelFontSize) <= kLabelRoom) return name;
  const std::string ellipsis = "\u2026";
  const double room = kLabelRoom - line_width(ellipsis, kLabelFontSize);
  std::string_view text(name);
  double width = 0;
  std::size_t keep = 0;
  for (std::size_t next = 0; next < text.size();) {
    width += char_width_factor(decode_code_point(text, next)) * kLabelFontSize;
    if (width > room) break;
    keep = next;
  }
  return std::string(trim(text.substr(0, keep))) + ellipsis;
}

std::string fill_of(const std::set<std::string>& modifiers) {
  if (modifiers.count("crit") != 0) return "#E74C3C";
  if (modifiers.count("done") != 0) return "#A0A0A0";
  if (modifiers.count("active") != 0) return "#2ECC71";
  return "#4572A7";
}

struct Row {
  const GanttSection* section = nullptr;
  const GanttTask* task = nullptr;  // null for a section heading
};

// New Year's days of every `step`-th year between `first`, which opens the
// list, and `last`, the step being the smallest of 1, 2, 5, 10, 20, ...
// years that keeps the ticks within bounds: spans of decades or centuries
// are marked in round years rather than every 90 days.
void year_ticks(GanttDate first, GanttDate last, std::vector<GanttDate>& ticks) {
  using namespace std::chrono;
  static constexpr std::array<int, 13> kYearSteps{1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
  const double years = static_cast<double>((last - first).count()) / kDaysPerYear;
  int step = kYearSteps.back();
  for (int candidate : kYearSteps) {
    if (years / candidate <= kMaxTickIntervals) {
      step = candidate;
      break;
    }
  }
  ticks.push_back(first);
  const int first_year = static_cast<int>(year_month_day(first).year());
  int y = first_year - (first_year % step + step) % step;
  for (;; y += step) {
    const GanttDate new_year = sys_days(year(y) / January / 1);
    if (new_year >= last) break;
    if (new_year > first) ticks.push_back(new_year);
  }
}

}  // namespace

std::vector<GanttDate> compute_tick_dates(GanttDate first, GanttDate last) {
  long span = (last - first).count();
  if (span <= 0) return {first};
  long interval = span <= 14 ? 2 : span <= 30 ? 5 : span <= 90 ? 14 : span <= 180 ? 30 : span <= 365 ? 60 : 90;
  std::vector<GanttDate> ticks;
  if (span / interval <= kMaxTickIntervals) {
    for (GanttDate tick = first; tick < last; tick += std::chrono::days(interval)) ticks.push_back(tick);
  } else {
    year_ticks(first, last, ticks);
  }
  ticks.push_back(last);
  return ticks;
}

std::string render_gantt_svg(const GanttChart& chart, const Theme* /*theme*/) {
  std::vector<Row> rows;
  const GanttTask* any = nullptr;
  for (const auto& section : chart.sections) {
    if (!section.name.empty()) rows.push_back({&section, nullptr});
    for (const auto& task : section.tasks) {
      rows.push_back({&section, &task});
      any = &task;
    }
  }
  const std::string svg_open = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ";
  if (any == nullptr) return svg_open + "100 50\" width=\"100\" height=\"50\"></svg>";

  GanttDate first = any->start_date;
  GanttDate last = any->end_date;
  for (const auto& row : rows) {
    if (row.task == nullptr) continue;
    first = std::min(first, row.task->start_date);
    last = std::max(last, row.task->end_date);
  }
  double span = static_cast<double>(std::max<long>(1, (last - first).count()));
  auto x_of = [&](GanttDate d) {
    return kLeftMargin + static_cast<double>((d - first).count()) / span * kChartWidth;
  };

  const int band = chart.title.empty() ? 0 : kTitleBand;
  const int top = kTopMargin + band;
  const long axis = top + static_cast<long>(rows.size()) * kRowHeight + kAxisMargin;
  const long height = axis + kTickHeight + 20;
  const std::string h = std::to_string(height);
  const std::string w = std::to_string(kWidth);

  TextSvg svg;
  svg.line(svg_open + w + " " + h + "\" width=\"" + w + "\" height=\"" + h + "\">");
  svg.line("<style>");
  svg.line(".gantt-title { font-family: sans-serif; font-size: 18px; font-weight: bold; text-anchor: middle; fill: #333; }");
  svg.line(".gantt-section { font-family: sans-serif; font-size: 13px; font-weight: bold; fill: #555; }");
  svg.line(".gantt-label { font-family: sans-serif; font-size: 12px; fill: #333; }");
  svg.line(".gantt-bar-text { font-family: sans-serif; font-size: 11px; fill: #fff; text-anchor: middle; dominant-baseline: central; }");
  svg.line(".gantt-tick { font-family: sans-serif; font-size: 10px; fill: #666; text-anchor: middle; }");
  svg.line(".gantt-grid { stroke: #e0e0e0; stroke-width: 0.5; }");
  svg.line("</style>");
  if (!chart.title.empty()) {
    svg.line("<text x=\"" + fixed(kWidth / 2.0, 1) + "\" y=\"35\" class=\"gantt-title\">" +
             escape_text(chart.title) + "</text>");
  }

  // Grid lines go beneath the rows, so bars and section bands cover them.
  const std::vector<GanttDate> ticks = compute_tick_dates(first, last);
  for (GanttDate tick : ticks) {
    std::string x = fixed(x_of(tick), 2);
    svg.line("<line x1=\"" + x + "\" y1=\"" + std::to_string(top) + "\" x2=\"" + x + "\" y2=\"" +
             std::to_string(axis) + "\" class=\"gantt-grid\"/>");
  }

  for (std::size_t r = 0; r < rows.size(); ++r) {
    const long y = top + static_cast<long>(r) * kRowHeight;
    const Row& row = rows[r];
    const std::string label_y = fixed(static_cast<double>(y + 20), 1);
    if (row.task == nullptr) {
      svg.line("<rect x=\"0\" y=\"" + std::to_string(y) + "\" width=\"" + w + "\" height=\"32\" fill=\"#f0f0f0\" data-section=\"" +
               escape_quoted(row.section->name) + "\"/>");
      svg.line("<text x=\"10\" y=\"" + label_y + "\" class=\"gantt-section\">" + escape_text(row.section->name) + "</text>");
      continue;
    }
    const GanttTask& task = *row.task;
    svg.line("<text x=\"170\" y=\"" + label_y + "\" class=\"gantt-label\" text-anchor=\"end\">" +
             escape_text(fitted_label(task.name)) + "</text>");
    double x = x_of(task.start_date);
    double bar_width = std::max(x_of(task.end_date) - x, 2.0);
    std::string bar = "<rect x=\"" + fixed(x, 2) + "\" y=\"" + fixed(static_cast<double>(y + kBarPadding), 1) +
                      "\" width=\"" + fixed(bar_width, 2) + "\" height=\"22\" rx=\"3\" ry=\"3\" fill=\"" +
                      fill_of(task.modifiers) + "\"";
    if (task.id) bar += " data-task-id=\"" + escape_quoted(*task.id) + "\"";
    if (!row.section->name.empty()) bar += " data-section=\"" + escape_quoted(row.section->name) + "\"";
    svg.line(bar + "/>");
  }

  const std::string a = std::to_string(axis);
  svg.line("<line x1=\"180\" y1=\"" + a + "\" x2=\"780\" y2=\"" + a + "\" stroke=\"#333\" stroke-width=\"1\"/>");
  // Every tick gets its mark; a date is written only where it keeps clear of
  // the date before it and of the last one, which closes the span whatever
  // the interval and so can stand close to its neighbour.
  const double last_x = x_of(ticks.back());
  double free_from = std::numeric_limits<double>::lowest();
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    const double tick_x = x_of(ticks[i]);
    std::string x = fixed(tick_x, 2);
    svg.line("<line x1=\"" + x + "\" y1=\"" + a + "\" x2=\"" + x + "\" y2=\"" + std::to_string(axis + 6) +
             "\" stroke=\"#333\" stroke-width=\"1\"/>");
    std::string date = format_gantt_date(ticks[i]);
    const double room = line_width(date, kTickFontSize) + kTickLabelGap;
    bool is_last = i + 1 == ticks.size();
    if (tick_x < free_from || (!is_last && last_x - tick_x < room)) continue;
    free_from = tick_x + room;
    svg.line("<text x=\"" + x + "\" y=\"" + std::to_string(axis + 16) + "\" class=\"gantt-tick\">" + date + "</text>");
  }
  svg.line("</svg>");
  return svg.finish();
}

}  // namespace skedra
