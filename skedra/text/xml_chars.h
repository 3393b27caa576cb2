#pragma once

#include <string>
#include <string_view>

namespace skedra {

// Characters an XML 1.0 document may hold: tab, line feed, carriage return,
// U+0020-U+D7FF, U+E000-U+FFFD and U+10000-U+10FFFF.
bool is_xml_char(char32_t code_point);

// The text with every character XML 1.0 forbids removed and every malformed
// UTF-8 byte replaced by U+FFFD, so nothing taken from it can break an SVG
// document.
std::string xml_safe_text(std::string_view text);

// The one gate of every text on its way into an SVG document: `text` itself
// when it is already what xml_safe_text would make of it (the usual case,
// no copy), else that cleaned copy, kept in `storage`.
std::string_view xml_safe_view(std::string_view text, std::string& storage);

}  // namespace skedra
