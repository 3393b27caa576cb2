#pragma once

// Line handling shared by the line-oriented parsers of pie charts, Gantt
// charts, gitGraphs and mindmaps.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skedra {

// The text's lines (at every line break Python's splitlines knows), with
// characters XML cannot carry dropped. Throws ParseError "Empty input" for
// a text that is empty or only white space.
std::vector<std::string> diagram_lines(std::string_view text);

// Cuts every line at its first "%%".
void strip_line_comments(std::vector<std::string>& lines);

// The index of the first line whose trimmed text starts with `word` followed
// by no word character; lines.size() when there is none.
std::size_t find_header(const std::vector<std::string>& lines, std::string_view word);

// `word` at the start of `text` with no word character after it.
bool starts_with_word(std::string_view text, std::string_view word);

// `keyword`, white space, then at least one more character: the rest,
// trimmed.
std::optional<std::string_view> after_keyword(std::string_view line, std::string_view keyword);

}  // namespace skedra
