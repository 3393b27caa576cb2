#pragma once

// UTF-8 walking for the renderer's text handling. Malformed bytes are taken
// one at a time as U+FFFD so that no input can stop a rendering.

#include <string>
#include <string_view>
#include <vector>

namespace skedra {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `at` and advances `at` past it.
char32_t decode_code_point(std::string_view text, std::size_t& at);

template <typename F>
void for_each_code_point(std::string_view text, F&& visit)
{
    std::size_t at = 0;
    while (at < text.size())
        visit(decode_code_point(text, at));
}

void append_utf8(std::string& out, char32_t code_point);

// Whitespace as Python's str.split() knows it.
bool is_unicode_space(char32_t code_point);

// Words separated by runs of whitespace, like Python's str.split().
std::vector<std::string> split_whitespace(std::string_view text);

}  // namespace skedra

namespace skedra {

// Python's \w for one code point: ASCII letters, digits and "_", and
// non-ASCII code points other than spaces and common punctuation.
bool is_word_char(char32_t code_point);

// The code point that ends just before `at` (0 when at is 0).
char32_t code_point_before(std::string_view text, std::size_t at);

// The code point starting at `at` (0 at the end).
char32_t code_point_at(std::string_view text, std::size_t at);

// Skips the whitespace (is_unicode_space) starting at `at`.
std::size_t skip_spaces(std::string_view text, std::size_t at);

// Removes leading and trailing whitespace, like Python's str.strip().
std::string_view trim(std::string_view text);
std::string_view trim_right(std::string_view text);

}  // namespace skedra
