/*
 * Tests for the gantt SVG renderer: most tests parse chart text with parse_gantt, render it with
 * render_gantt_svg, and check exact SVG fragments, counts of elements or well-formedness through
 * testing::xml_error. The tick-date tests call compute_tick_dates directly on a first and last
 * day. Together they pin how the tick step depends on the span, when ticks switch to round years,
 * where rows and bars land in pixels, and which crowded tick dates are left out while their grid
 * lines and marks stay.
 */
#include <gtest/gtest.h>

#include <string>

#include "../xml_check.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/gantt_parser.h"
#include "skedra/render/gantt_svg.h"

namespace skedra {
namespace {

// Runs the whole path from chart text to SVG, so every rendering check also depends on the parser.
std::string render(const std::string& text) { return render_gantt_svg(parse_gantt(text)); }

bool has(const std::string& svg, const std::string& part) { return svg.find(part) != std::string::npos; }

int count(const std::string& svg, const std::string& part) {
  int n = 0;
  // The search restarts one byte after each hit, so overlapping matches count: "aa" in "aaa"
  // counts 2.
  for (std::size_t at = svg.find(part); at != std::string::npos; at = svg.find(part, at + 1)) ++n;
  return n;
}

GanttDate day(int y, unsigned m, unsigned d) {
  // Turns calendar fields into the day-precision time point that compute_tick_dates takes and
  // returns.
  return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
}

TEST(GanttSvg, NoTasksGiveTheEmptyDocument) {
  // A title and a section with no task still give the bare 100 by 50 document, with no title text.
  EXPECT_EQ(render("gantt\ntitle Nothing yet\nsection Empty"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\" width=\"100\" "
            "height=\"50\"></svg>");
}

TEST(GanttSvg, TickIntervalsFollowTheSpan) {
  struct Case {
    int span;
    // Offsets in days from the first day; the last offset is always the span itself, even off the
    // step (span 3 gives 0, 2, 3).
    std::vector<int> offsets;
  } cases[] = {
      {0, {0}},
      {3, {0, 2, 3}},
      {16, {0, 5, 10, 15, 16}},
      {14, {0, 2, 4, 6, 8, 10, 12, 14}},
      {100, {0, 30, 60, 90, 100}},
      {400, {0, 90, 180, 270, 360, 400}},
  };
  for (const auto& c : cases) {
    GanttDate first = day(2024, 1, 1);
    std::vector<GanttDate> expected;
    for (int offset : c.offsets) expected.push_back(first + std::chrono::days(offset));
    // Streaming the span names the failing case in the test output.
    EXPECT_EQ(compute_tick_dates(first, first + std::chrono::days(c.span)), expected) << c.span;
  }
}

TEST(GanttSvg, LongSpansAreMarkedInRoundYears) {
  // Thirty years is too long for 90-day steps, so the inner ticks fall on each January 1, with the
  // exact first and last days kept at the ends.
  std::vector<GanttDate> expected{day(2020, 3, 15)};
  for (int y = 2021; y <= 2050; ++y) expected.push_back(day(y, 1, 1));
  expected.push_back(day(2050, 3, 15));
  EXPECT_EQ(compute_tick_dates(day(2020, 3, 15), day(2050, 3, 15)), expected);

  expected = {day(1, 1, 1)};
  // Across nearly ten thousand years the round years are every 500th: 500 through 9500, nineteen
  // of them.
  for (int y = 500; y < 9999; y += 500) expected.push_back(day(y, 1, 1));
  expected.push_back(day(9999, 12, 2));
  EXPECT_EQ(compute_tick_dates(day(1, 1, 1), day(9999, 12, 2)), expected);

  // Up to 48 steps of 90 days (about twelve years) keep the 90-day ticks.
  GanttDate first = day(2000, 1, 1);
  // 48 steps of 90 days end exactly on the last day, so there are 49 ticks with no extra end tick.
  EXPECT_EQ(compute_tick_dates(first, first + std::chrono::days(48 * 90)).size(), 49u);
  // One step more switches to yearly ticks, so the second tick is the next January 1.
  EXPECT_EQ(compute_tick_dates(first, first + std::chrono::days(49 * 90))[1], day(2001, 1, 1));
}

TEST(GanttSvg, ChartOverMillenniaHasAFewGridLines) {
  // The 1d task starting 9999-12-01 ends on 9999-12-02, which becomes the last tick.
  std::string svg = render("gantt\ndateFormat YYYY-MM-DD\nsection Ages\nOld : 0001-01-01, 1d\nNew : 9999-12-01, 1d");
  EXPECT_EQ(testing::xml_error(svg), "");
  // 21 grid lines: the first day, the nineteen multiples of 500 and the last day.
  EXPECT_EQ(count(svg, "class=\"gantt-grid\""), 21);
  // The dates shown between the first and the last are round centuries.
  int shown = 0;
  const std::string marker = "class=\"gantt-tick\">";
  for (std::size_t at = svg.find(marker); at != std::string::npos; at = svg.find(marker, at + 1)) {
    std::string date = svg.substr(at + marker.size(), 10);
    ++shown;
    if (date == "0001-01-01" || date == "9999-12-02") continue;
    EXPECT_TRUE(date.ends_with("-01-01") && std::stoi(date.substr(0, 4)) % 500 == 0) << date;
  }
  EXPECT_GE(shown, 5);
  // The size cap shows that no per-day or per-year element is emitted over the ten-millennium
  // span.
  EXPECT_LT(svg.size(), 20000u);
}

TEST(GanttSvg, RowsBarsAndAxis) {
  std::string svg = render(
      "gantt\ntitle Plan\nsection Build & test\nA : crit, done, a1, 2024-01-01, 8d\nB : done, active, after a1, 8d");
  // The bar plot runs from x 180 to 780: 600 px for 16 days is 37.5 px a day, so an 8-day bar is
  // 300 wide.
  EXPECT_EQ(testing::xml_error(svg), "");
  // Three rows below a title band: axis at 20 + 35 + 3 x 32 + 10.
  EXPECT_TRUE(svg.starts_with(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 810 201\" width=\"810\" height=\"201\">\n"));
  EXPECT_TRUE(has(svg, "<text x=\"405.0\" y=\"35\" class=\"gantt-title\">Plan</text>"));
  // The ampersand in the section name is escaped both in the data-section attribute and in the
  // text.
  EXPECT_TRUE(has(svg, "<rect x=\"0\" y=\"55\" width=\"810\" height=\"32\" fill=\"#f0f0f0\" "
                       "data-section=\"Build &amp; test\"/>\n"
                       "<text x=\"10\" y=\"75.0\" class=\"gantt-section\">Build &amp; test</text>"));
  // A carries both crit and done yet gets the crit colour; B, done and active, gets the grey; only
  // A's bar has a data-task-id.
  EXPECT_TRUE(has(svg, "<text x=\"170\" y=\"107.0\" class=\"gantt-label\" text-anchor=\"end\">A</text>\n"
                       "<rect x=\"180.00\" y=\"92.0\" width=\"300.00\" height=\"22\" rx=\"3\" ry=\"3\" "
                       "fill=\"#E74C3C\" data-task-id=\"a1\" data-section=\"Build &amp; test\"/>"));
  // "after a1" starts B where A ends: 180 + 8 × 37.5 = 480.
  EXPECT_TRUE(has(svg, "<rect x=\"480.00\" y=\"124.0\" width=\"300.00\" height=\"22\" rx=\"3\" ry=\"3\" "
                       "fill=\"#A0A0A0\" data-section=\"Build &amp; test\"/>"));
  EXPECT_TRUE(has(svg, "<line x1=\"180\" y1=\"161\" x2=\"780\" y2=\"161\" stroke=\"#333\" stroke-width=\"1\"/>"));
  // The last tick sits at the right end of the axis and shows the chart's end day, 2024-01-17.
  EXPECT_TRUE(has(svg, "<line x1=\"780.00\" y1=\"161\" x2=\"780.00\" y2=\"167\" stroke=\"#333\" stroke-width=\"1\"/>\n"
                       "<text x=\"780.00\" y=\"177\" class=\"gantt-tick\">2024-01-17</text>"));
  EXPECT_TRUE(svg.ends_with("</text>\n</svg>"));
}

TEST(GanttSvg, GridLiesBeneathTheBarsAndCrowdedTickDatesGiveWay) {
  // 16 days: ticks at days 0, 5, 10, 15 and 16, the last two 37.5 apart.
  std::string svg = render("gantt\nA : a, 2024-01-01, 9d\nB : after a, 7d");
  // The grid lines come before the first rect, so the bars paint over them.
  EXPECT_LT(svg.find("class=\"gantt-grid\""), svg.find("<rect"));
  EXPECT_EQ(count(svg, "class=\"gantt-grid\""), 5);
  // The tick for day 15 keeps its grid line and tick mark; only its date, 2024-01-16, is dropped
  // for being 37.5 px from the end date.
  EXPECT_EQ(count(svg, "stroke=\"#333\" stroke-width=\"1\"/>"), 6);  // the axis and five tick marks
  for (const char* date : {">2024-01-01<", ">2024-01-06<", ">2024-01-11<", ">2024-01-17<"}) {
    EXPECT_TRUE(has(svg, date)) << date;
  }
  EXPECT_FALSE(has(svg, ">2024-01-16<"));

  // Ten years: a tick every 90 days, 14.8 apart; the dates keep clear of each other.
  svg = render("gantt\nA : 2020-01-01, 3653d");
  EXPECT_EQ(count(svg, "class=\"gantt-grid\""), 42);
  std::vector<double> dates;
  for (std::size_t at = svg.find("class=\"gantt-tick\""); at != std::string::npos;
       at = svg.find("class=\"gantt-tick\"", at + 1)) {
    // Each tick text's x is read back from the nearest preceding `<text x="`; stod parses just the
    // leading number.
    dates.push_back(std::stod(svg.substr(svg.rfind("<text x=\"", at) + 9)));
  }
  ASSERT_GE(dates.size(), 8u);
  EXPECT_EQ(dates.front(), 180.0);
  EXPECT_EQ(dates.back(), 780.0);
  // Shown dates stay at least 64 px apart even though the ticks are only about 14.8 px apart.
  for (std::size_t i = 1; i < dates.size(); ++i) EXPECT_GE(dates[i] - dates[i - 1], 64.0) << i;
}

TEST(GanttSvg, LongTaskNamesEndWithAnEllipsisInsideTheCanvas) {
  std::string name = "Migrate every customer database to the new cluster";
  std::string svg = render("gantt\n" + name + " : 2024-01-01, 2d\nShort : 2024-01-01, 2d");
  const std::string marker = "class=\"gantt-label\" text-anchor=\"end\">";
  // Right-anchored at x 170, the label column holds the truncated text within 140 to 160 px at
  // size 12.
  std::size_t label = svg.find(marker) + marker.size();
  std::string shown = svg.substr(label, svg.find("</text>", label) - label);
  EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
  // U+2026 takes three bytes in UTF-8, so dropping three bytes leaves the kept prefix of the name.
  EXPECT_TRUE(name.starts_with(shown.substr(0, shown.size() - 3))) << shown;
  EXPECT_LE(line_width(shown, 12), 160);
  EXPECT_GT(line_width(shown, 12), 140);
  EXPECT_TRUE(has(svg, "text-anchor=\"end\">Short</text>"));
}

TEST(GanttSvg, ZeroDayTaskHasTheMinimumBar) {
  std::string svg = render("gantt\nM : 2024-03-01, 0d");
  // A zero-day task still gets a 2 px bar; with no title the first row's bar is at y 25.
  EXPECT_TRUE(has(svg, "<rect x=\"180.00\" y=\"25.0\" width=\"2.00\" height=\"22\" rx=\"3\" ry=\"3\" fill=\"#4572A7\"/>"));
  EXPECT_TRUE(has(svg, ">2024-03-01</text>\n</svg>"));
  // Start and end are the same day, so only one tick date is drawn.
  EXPECT_EQ(svg.find("gantt-tick\">", svg.find("gantt-tick\">") + 1), std::string::npos);
}

}  // namespace
}  // namespace skedra
