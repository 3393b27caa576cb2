/*
 * Shared line and name helpers. read_diagram_lines splits text into trimmed, comment-free lines
 * and keeps each line's position. scan_word walks whole code points, and is_word_name and
 * is_stereotype build on it to test names made of word characters.
 */
#include "skedra/parser/line_reader.h"

#include "skedra/text/utf8.h"

namespace skedra {

std::vector<NumberedLine> read_diagram_lines(std::string_view text) {
  std::vector<NumberedLine> lines;
  // Every line is counted, dropped ones included, so the numbers match the source text. An empty
  // text yields no lines.
  long number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    std::string_view line = text.substr(start, end - start);
    if (auto comment = line.find("%%"); comment != std::string_view::npos) {
      line = line.substr(0, comment);
    }
    line = trim(line);
    if (!line.empty()) lines.push_back({std::string(line), number});
    // Stops after the last piece, so text ending in a line feed adds only one empty line, which is
    // dropped.
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

std::size_t scan_word(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    std::size_t next = at;
    // Only the copy next is advanced, so at stays on the first non-word character.
    if (!is_word_char(decode_code_point(text, next))) break;
    at = next;
  }
  return at;
}

bool is_word_name(std::string_view text) {
  return !text.empty() && scan_word(text, 0) == text.size();
}

bool is_stereotype(std::string_view text) {
  // The size check makes sure at least one character sits between the brackets.
  return text.size() > 4 && text.starts_with("<<") && text.ends_with(">>") &&
         is_word_name(text.substr(2, text.size() - 4));
}

bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char a = text[i];
    char b = word[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace skedra
