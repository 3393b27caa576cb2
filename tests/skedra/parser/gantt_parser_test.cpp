/*
 * Checks parse_gantt on whole chart texts. Each test parses a string, then compares either fields
 * or the one-line rendering from describe. The failure tests instead use error_of to compare the
 * exact message of the ParseError thrown. Because describe prints every section and task in order,
 * one expected string pins down section grouping, ids, modifiers, derived dates and day counts at
 * once.
 */
#include <gtest/gtest.h>

#include <string>

#include "skedra/parser/gantt_parser.h"

namespace skedra {
namespace {

// Returns the what() text of the ParseError that parse_gantt throws, or "<no error>" when it
// returns. Any other exception type escapes and fails the test.
std::string error_of(const std::string& text) {
  try {
    parse_gantt(text);
  } catch (const ParseError& error) {
    return error.what();
  }
  return "<no error>";
}

// "name[id]{mods} start..end (n)" per task, sections as "|name|".
std::string describe(const GanttChart& chart) {
  std::string out;
  for (const auto& section : chart.sections) {
    out += "|" + section.name + "|";
    for (const auto& task : section.tasks) {
      out += " " + task.name;
      if (task.id) out += "[" + *task.id + "]";
      if (!task.modifiers.empty()) {
        out += "{";
        // Modifiers are joined with commas, and none is written after the one equal to the last
        // modifier.
        for (const auto& m : task.modifiers) out += m + (m == *task.modifiers.rbegin() ? "" : ",");
        out += "}";
      }
      out += " " + format_gantt_date(task.start_date) + ".." + format_gantt_date(task.end_date) + " (" +
             std::to_string(task.duration_days) + ")";
    }
  }
  return out;
}

TEST(GanttParser, SectionsTasksAndReferences) {
  GanttChart chart = parse_gantt(
      "%% before\n"
      "gantt\n"
      "  title Release plan %% comment\n"
      "  dateFormat YYYY-MM-DD\n"
      "  excludes weekends\n"
      "  Kick-off : k, 2024-01-01, 2d\n"
      "  section Empty\n"
      "  section Build\n"
      "  Design : crit, done, des, 2024-01-03, 3d\n"
      "  Code : after des, 5d\n"
      "  Test : active, 2024-01-10, 2024-01-05\n"
      "  Milestone : milestone, after des, 0d\n"
      "  no colon here is ignored\n");
  EXPECT_EQ(chart.title, "Release plan");
  EXPECT_EQ(chart.date_format, "YYYY-MM-DD");
  // Tasks before any section land in a section with an empty name, printed as "||", and "section
  // Empty" has no tasks and is absent. Code starts where des ends, 2024-01-06, and 5d gives
  // 2024-01-11, counted in calendar days despite "excludes weekends". Test's end date precedes its
  // start, and it comes out as one day ending 2024-01-11. The leading "milestone" is read as an
  // id, not a modifier. The line without a colon adds nothing.
  EXPECT_EQ(describe(chart),
            "|| Kick-off[k] 2024-01-01..2024-01-03 (2)"
            "|Build| Design[des]{crit,done} 2024-01-03..2024-01-06 (3)"
            " Code 2024-01-06..2024-01-11 (5)"
            " Test{active} 2024-01-10..2024-01-11 (1)"
            " Milestone[milestone] 2024-01-06..2024-01-06 (0)");
}

TEST(GanttParser, LaterIdsReplaceEarlierOnes) {
  GanttChart chart = parse_gantt(
      "gantt\na : x, 2024-01-01, 1d\nb : x, 2024-02-01, 1d\nc : after x, 1d");
  // x is defined twice, so "after x" resolves to the later task: 2024-02-01 plus 1d gives
  // 2024-02-02.
  EXPECT_EQ(format_gantt_date(chart.sections[0].tasks[2].start_date), "2024-02-02");
}

TEST(GanttParser, Errors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Empty input"},
      {"title x\n", "Missing 'gantt' keyword"},
      {"ganttx\n", "Missing 'gantt' keyword"},
      {"gantt\n : 2024-01-01, 1d", "Line 2: Task name is empty"},
      {"gantt\nA :   ", "Line 2: Malformed task line (no fields): A :"},
      {"gantt\nA : 2024-01-01", "Line 2: Malformed task line (need at least start and duration): A : 2024-01-01"},
      {"gantt\naxisFormat %H:%M", "Line 2: Malformed task line (need at least start and duration): axisFormat %H:%M"},
      {"gantt\nA : 2024-01-01, 2w", "Line 2: Malformed task line (missing or invalid duration): A : 2024-01-01, 2w"},
      {"gantt\nA : tomorrow, 2d", "Line 2: Invalid start specification 'tomorrow' in task line: A : tomorrow, 2d"},
      {"gantt\nA : after a b, 2d", "Line 2: Invalid start specification 'after a b' in task line: A : after a b, 2d"},
      {"gantt\nA : id, extra, 2024-01-01, 2d", "Line 2: Unexpected field 'extra' in task line: A : id, extra, 2024-01-01, 2d"},
      {"gantt\nA : after later, 1d\nB : later, 2024-01-01, 1d", "Line 2: Unknown task reference 'after later'"},
      {"gantt\nA : 2024-13-01, 1d", "Line 2: Invalid date '2024-13-01' in task line: A : 2024-13-01, 1d"},
      {"gantt\nA : 2023-02-29, 1d", "Line 2: Invalid date '2023-02-29' in task line: A : 2023-02-29, 1d"},
      {"gantt\nA : 0000-01-01, 1d", "Line 2: Invalid date '0000-01-01' in task line: A : 0000-01-01, 1d"},
      {"gantt\nA : 9999-12-31, 1d", "Line 2: Date out of range in task line: A : 9999-12-31, 1d"},
      {"gantt\nA : 2024-01-01, 99999999999999999999999d",
       "Line 2: Date out of range in task line: A : 2024-01-01, 99999999999999999999999d"},
      {"gantt\nA : a, 2024-01-01, 2000000d\nB : after a, 1000000d",
       "Line 3: Date out of range in task line: B : after a, 1000000d"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
  // 2024-02-29 is a valid leap day, and 9999-12-30 plus one day still fits, while 9999-12-31 plus
  // one day does not.
  EXPECT_EQ(error_of("gantt\nA : 2024-02-29, 1d\nB : 9999-12-30, 1d"), "<no error>");
}

}  // namespace
}  // namespace skedra
