#pragma once

// What the line-oriented diagram parsers share: comment-free, trimmed lines
// with their 1-based numbers, and scanning of word-character names.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skedra {

struct NumberedLine {
  std::string text;
  long number = 0;
};

// Lines split at line feeds, each cut at its first "%%" and trimmed; lines
// left empty are dropped.
std::vector<NumberedLine> read_diagram_lines(std::string_view text);

// End of the run of word characters (Python's \w) starting at `at`.
std::size_t scan_word(std::string_view text, std::size_t at);

// True for a non-empty text made only of word characters.
bool is_word_name(std::string_view text);

// True when `text` is "<<", one or more word characters and ">>".
bool is_stereotype(std::string_view text);

// True when `text` equals `word` ignoring ASCII letter case.
bool equals_ignoring_case(std::string_view text, std::string_view word);

}  // namespace skedra
