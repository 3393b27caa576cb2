/*
 * Turns Mermaid Gantt text into a GanttChart in two passes. The first pass walks the lines after
 * the "gantt" header, keeps title and dateFormat, opens sections, and hands every line holding a
 * colon to TaskLineReader. TaskLineReader splits such a line into a RawTask that has either a
 * written start date or the id it starts after, plus a day count. The second pass walks the
 * sections in order and takes each "after" start from a map of end dates filled by the tasks
 * already seen, so a task can follow only an earlier task. All dates stay within the years 1 to
 * 9999.
 */
#include "skedra/parser/gantt_parser.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "skedra/parser/text_lines.h"
#include "skedra/text/utf8.h"

namespace skedra {

// Pads each field with zeros, so year 5 prints as "0005". This gives the same ten-character shape
// that is_iso_shape accepts.
std::string format_gantt_date(GanttDate date) {
  std::chrono::year_month_day ymd(date);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buffer;
}

namespace {

using namespace std::chrono;

// The calendar's range: the years 1 to 9999.
const GanttDate kFirstDay = sys_days(year(1) / January / 1);
const GanttDate kLastDay = sys_days(year(9999) / December / 31);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Four digits, "-", two digits, "-", two digits.
bool is_iso_shape(std::string_view text) {
  return text.size() == 10 && all_digits(text.substr(0, 4)) && text[4] == '-' &&
         all_digits(text.substr(5, 2)) && text[7] == '-' && all_digits(text.substr(8, 2));
}

// One task line as written, before its start is resolved; read() sets exactly one of start and
// after.
struct RawTask {
  std::string name;
  std::optional<std::string> id;
  std::set<std::string> modifiers;
  std::optional<GanttDate> start;   // a written date
  std::string after;                // or the id it starts after
  long duration_days = 0;
  long line_num = 0;
  std::string line;
};

class TaskLineReader {
 public:
  TaskLineReader(std::string_view line, long line_num) : line_(line), line_num_(line_num) {}

  RawTask read();

 private:
  [[noreturn]] void fail(const std::string& message) const { throw ParseError(message, line_num_); }
  GanttDate date(std::string_view text) const;

  std::string_view line_;
  long line_num_;
};

// Reads the fields at fixed offsets, so callers pass only text that passed is_iso_shape. Month 13,
// a day past the end of its month, or year 0000 fails.
GanttDate TaskLineReader::date(std::string_view text) const {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  std::from_chars(text.data(), text.data() + 4, y);
  std::from_chars(text.data() + 5, text.data() + 7, m);
  std::from_chars(text.data() + 8, text.data() + 10, d);
  year_month_day ymd{year(y), month(m), day(d)};
  if (!ymd.ok() || y < 1) {
    fail("Invalid date '" + std::string(text) + "' in task line: " + std::string(line_));
  }
  return sys_days(ymd);
}

RawTask TaskLineReader::read() {
  RawTask task;
  task.line_num = line_num_;
  task.line = std::string(line_);
  // parse_gantt calls this only for lines that contain a colon, so colon is never npos here.
  std::size_t colon = line_.find(':');
  task.name = std::string(trim(line_.substr(0, colon)));
  if (task.name.empty()) fail("Task name is empty");
  std::string_view rest = trim(line_.substr(colon + 1));
  if (rest.empty()) fail("Malformed task line (no fields): " + task.line);

  // Splits on commas, trims each piece and drops empty ones, so "a,,3d" gives two pieces. The loop
  // runs while start <= size, so the text after the last comma is read too.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t comma = rest.find(',', start);
    if (comma == std::string_view::npos) comma = rest.size();
    std::string_view piece = trim(rest.substr(start, comma - start));
    if (!piece.empty()) pieces.push_back(piece);
    start = comma + 1;
  }
  if (pieces.size() < 2) {
    fail("Malformed task line (need at least start and duration): " + task.line);
  }

  // The last two pieces carry the timing, and any pieces before them are modifiers and an id. For
  // "crit, t2, after t1, 3d" the task lasts 3 days from t1's end, has modifier crit and has id t2.
  std::string_view last = pieces.back();
  std::string_view start_piece = pieces[pieces.size() - 2];
  if (last.size() >= 2 && last.back() == 'd' && all_digits(last.substr(0, last.size() - 1))) {
    std::string_view digits = last.substr(0, last.size() - 1);
    long days = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), days);
    // Rejects a count that does not fit in a long or is longer than the whole calendar. The start
    // is checked against the calendar's last day later, once it is known.
    if (ec != std::errc() || days > (kLastDay - kFirstDay).count()) {
      fail("Date out of range in task line: " + task.line);
    }
    task.duration_days = days;
    if (is_iso_shape(start_piece)) {
      task.start = date(start_piece);
    } else {
      // For "after t1", skip_spaces gives 6. At least one space and something after it are
      // required, so "after" alone, "aftert1" or anything not starting with "after" fails, and the
      // loop below rejects further whitespace, as in "after t1 t2".
      std::size_t after_word = start_piece.starts_with("after") ? skip_spaces(start_piece, 5) : 0;
      bool single_token = after_word > 5 && after_word < start_piece.size();
      // decode_code_point moves i past one code point, so the loop steps through whole characters.
      for (std::size_t i = after_word; single_token && i < start_piece.size();) {
        if (is_unicode_space(decode_code_point(start_piece, i))) single_token = false;
      }
      if (!single_token) {
        fail("Invalid start specification '" + std::string(start_piece) + "' in task line: " + task.line);
      }
      task.after = std::string(start_piece.substr(after_word));
    }
  } else if (is_iso_shape(last) && is_iso_shape(start_piece)) {
    GanttDate first = date(start_piece);
    GanttDate end = date(last);
    task.start = first;
    // Two dates give their difference in days, but never less than 1. An end on the same day as
    // the start gives 1.
    task.duration_days = std::max<long>(1, (end - first).count());
  } else {
    fail("Malformed task line (missing or invalid duration): " + task.line);
  }

  // Looks at every piece except the last two. The words crit, done and active are modifiers, the
  // first other piece is the id, and a second other piece fails.
  for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (piece == "crit" || piece == "done" || piece == "active") {
      task.modifiers.emplace(piece);
    } else if (!task.id) {
      task.id = std::string(piece);
    } else {
      fail("Unexpected field '" + std::string(piece) + "' in task line: " + task.line);
    }
  }
  return task;
}

}  // namespace

GanttChart parse_gantt(std::string_view raw) {
  std::vector<std::string> lines = diagram_lines(raw);
  strip_line_comments(lines);
  std::size_t header = find_header(lines, "gantt");
  // find_header returns lines.size() when there is no header line.
  if (header == lines.size()) throw ParseError("Missing 'gantt' keyword");

  GanttChart chart;
  struct RawSection {
    std::string name;
    std::vector<RawTask> tasks;
  };
  std::vector<RawSection> sections;
  RawSection current;
  // A section with no tasks is dropped. Tasks before the first "section" line go into a section
  // with an empty name.
  auto close_section = [&] {
    if (!current.tasks.empty()) sections.push_back(std::move(current));
    current = RawSection{};
  };
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    if (line.empty()) continue;
    if (auto title = after_keyword(line, "title")) {
      chart.title = std::string(*title);
    } else if (auto format = after_keyword(line, "dateFormat")) {
      chart.date_format = std::string(*format);
    } else if (line.starts_with("excludes")) {
      // Recorded nowhere: no day is left out of any task.
    } else if (auto name = after_keyword(line, "section")) {
      close_section();
      current.name = std::string(*name);
    } else if (line.find(':') != std::string_view::npos) {
      current.tasks.push_back(TaskLineReader(line, static_cast<long>(i) + 1).read());
    }
  }
  close_section();

  // A later task with the same id overwrites the entry, so "after" resolves to the latest earlier
  // definition.
  std::unordered_map<std::string, GanttDate> ends;  // task id -> end date
  for (auto& raw_section : sections) {
    GanttSection section{std::move(raw_section.name), {}};
    for (auto& raw : raw_section.tasks) {
      GanttDate start;
      if (raw.start) {
        start = *raw.start;
      } else {
        auto found = ends.find(raw.after);
        if (found == ends.end()) {
          throw ParseError("Unknown task reference 'after " + raw.after + "'", raw.line_num);
        }
        start = found->second;
      }
      // Checked as a difference, so start plus duration never passes the last calendar day and the
      // addition cannot leave the range.
      if ((kLastDay - start).count() < raw.duration_days) {
        throw ParseError("Date out of range in task line: " + raw.line, raw.line_num);
      }
      // A task starting on the 1st with 3 days ends on the 4th, and that end is where a following
      // "after" task starts.
      GanttDate end = start + days(raw.duration_days);
      if (raw.id) ends[*raw.id] = end;
      section.tasks.push_back(GanttTask{std::move(raw.name), std::move(raw.id), std::move(raw.modifiers),
                                        start, end, raw.duration_days});
    }
    chart.sections.push_back(std::move(section));
  }
  return chart;
}

}  // namespace skedra
