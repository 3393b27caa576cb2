/*
 * Turns pie chart text into a PieChart. The text is split into lines, line comments are stripped
 * and the "pie" header is found, then the rest of the header is read for showData and a title.
 * Each later line is a showData flag, a title, a slice read by read_slice, or, if it holds a quote
 * yet fits no slice, an error. Slice values are summed as they are read, so a chart with no
 * slices, a zero total or a total beyond the double range is refused before it is returned.
 */
#include "skedra/parser/pie_parser.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "skedra/parser/text_lines.h"
#include "skedra/text/utf8.h"

namespace skedra {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "label" : number, where the number is digits with at most one decimal
// point and a digit after it (12, 12.5, .5; not 5., -1 or 1e3).
std::optional<PieSlice> read_slice(std::string_view line) {
  if (line.empty() || line.front() != '"') return std::nullopt;
  std::size_t close = line.find('"', 1);
  // close == 1 refuses an empty label, as in `"" : 5`.
  if (close == std::string_view::npos || close == 1) return std::nullopt;
  std::string_view label = line.substr(1, close - 1);
  std::size_t at = skip_spaces(line, close + 1);
  if (at >= line.size() || line[at] != ':') return std::nullopt;
  at = skip_spaces(line, at + 1);
  std::size_t number_start = at;
  while (at < line.size() && is_digit(line[at])) ++at;
  // A leading point is allowed: for ".5" no digits come before it, and the fraction branch accepts
  // the 5.
  if (at < line.size() && line[at] == '.') {
    std::size_t fraction = ++at;
    while (at < line.size() && is_digit(line[at])) ++at;
    // A point with no digit after it is refused: "5." and "." alone both stop here.
    if (at == fraction) return std::nullopt;
  } else if (at == number_start) {
    return std::nullopt;
  }
  std::string_view number = line.substr(number_start, at - number_start);
  // Anything but blanks after the number rejects the line, so "12 apples" is no slice.
  if (skip_spaces(line, at) != line.size()) return std::nullopt;
  double value = 0.0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number of more than 308 digits is beyond the floating-point range.
  if (ec == std::errc::result_out_of_range) value = HUGE_VAL;
  return PieSlice{std::string(label), value};
}

}  // namespace

PieChart parse_pie(std::string_view raw) {
  std::vector<std::string> lines = diagram_lines(raw);
  strip_line_comments(lines);
  std::size_t header = find_header(lines, "pie");
  if (header == lines.size()) throw ParseError("Missing 'pie' keyword");

  PieChart chart;
  // The three characters of "pie" are dropped, and the rest is searched first for showData and
  // then for a title.
  std::string_view rest = trim(trim(lines[header]).substr(3));
  if (rest.starts_with("showData")) {
    chart.show_data = true;
    rest = trim(rest.substr(8));
  }
  // The title needs a blank after the word: "title Sales" gives "Sales", while "titleX" leaves
  // after at 5 and sets no title.
  if (rest.starts_with("title") && rest.size() > 5) {
    std::size_t after = skip_spaces(rest, 5);
    if (after > 5) chart.title = std::string(trim(rest.substr(after)));
  }

  double total = 0.0;
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    if (line.empty()) continue;
    if (line == "showData") {
      chart.show_data = true;
      continue;
    }
    if (auto title = after_keyword(line, "title")) {
      chart.title = std::string(*title);
      continue;
    }
    if (auto slice = read_slice(line)) {
      // An overflowing number arrives here as HUGE_VAL and is refused with its 1-based line
      // number.
      if (!std::isfinite(slice->value)) {
        throw ParseError("Slice value too large: " + std::string(line), static_cast<long>(i) + 1);
      }
      total += slice->value;
      chart.slices.push_back(std::move(*slice));
      continue;
    }
    // A line with a quote that read_slice refused is malformed; other unknown lines are skipped
    // silently.
    if (line.find('"') != std::string_view::npos) {
      throw ParseError("Malformed slice entry: " + std::string(line), static_cast<long>(i) + 1);
    }
  }
  if (chart.slices.empty()) throw ParseError("No slices found in pie chart");
  if (total == 0.0) throw ParseError("Pie chart values add up to zero");
  // Each slice can be finite and the sum still overflow, for example two values near 1.7e308,
  // which gives an infinite total.
  if (!std::isfinite(total)) throw ParseError("Pie chart values add up to more than can be drawn");
  return chart;
}

}  // namespace skedra
