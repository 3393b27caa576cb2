#pragma once
// str.casefold() on UTF-8 text: full Unicode case folding (so "ß" becomes
// "ss" and "ﬃ" becomes "ffi") for every script, from Python's own tables.
// Ill-formed UTF-8 comes out as U+FFFD.
#include <string>
#include <string_view>

namespace pytext {

std::string casefold(std::string_view text);

// Appends the folding of one code point (one to three code points).
void casefold_append(std::u32string& out, char32_t code_point);

}  // namespace pytext
