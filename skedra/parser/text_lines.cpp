/*
 * Splits diagram text into cleaned lines and gives helpers to cut comments, find the header line
 * and read what follows a keyword. A parser calls diagram_lines first, then strip_line_comments on
 * its result, then the finders.
 */
#include "skedra/parser/text_lines.h"

#include "pytext/splitlines.h"
#include "skedra/parser/parse_error.h"
#include "skedra/text/utf8.h"
#include "skedra/text/xml_chars.h"

namespace skedra {

std::vector<std::string> diagram_lines(std::string_view text) {
  const std::string clean = xml_safe_text(text);
  // The emptiness test runs on the cleaned text, so a text made only of dropped characters is also
  // refused as empty.
  if (trim(clean).empty()) throw ParseError("Empty input");
  return pytext::splitlines(clean);
}

void strip_line_comments(std::vector<std::string>& lines) {
  for (auto& line : lines) {
    if (std::size_t comment = line.find("%%"); comment != std::string::npos) line.erase(comment);
  }
}

std::size_t find_header(const std::vector<std::string>& lines, std::string_view word) {
  std::size_t header = 0;
  while (header < lines.size() && !starts_with_word(trim(lines[header]), word)) ++header;
  return header;
}

bool starts_with_word(std::string_view text, std::string_view word) {
  return text.starts_with(word) && !is_word_char(code_point_at(text, word.size()));
}

std::optional<std::string_view> after_keyword(std::string_view line, std::string_view keyword) {
  if (!line.starts_with(keyword)) return std::nullopt;
  std::size_t rest = skip_spaces(line, keyword.size());
  // Refused when no white space follows the keyword, so a longer word that starts with it fails,
  // and refused when nothing follows that white space.
  if (rest == keyword.size() || rest >= line.size()) return std::nullopt;
  return trim(line.substr(rest));
}

}  // namespace skedra
