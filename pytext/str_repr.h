#pragma once
// Python's repr(str) of UTF-8 text: single quotes unless the text holds a
// single quote and no double quote; \\, \n, \t, \r and the quote escaped;
// other non-printable characters as \xNN, \uNNNN or \UNNNNNNNN; printable
// non-ASCII characters kept. Ill-formed UTF-8 comes out as U+FFFD.
#include <string>
#include <string_view>

namespace pytext {

std::string str_repr(std::string_view text);

// str.isprintable() for one code point.
bool is_printable(char32_t code_point);

}  // namespace pytext
