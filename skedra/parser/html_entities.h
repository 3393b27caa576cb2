#pragma once

// Character references in labels: HTML5's named, decimal and hexadecimal
// references, then the "#NN;" codes of the diagram syntax.

#include <string>
#include <string_view>

namespace skedra {

// HTML5 character references decoded by the standard's rules, including its
// handling of legacy names without a closing semicolon.
std::string decode_html_references(std::string_view text);

// decode_html_references, then every "#" + decimal digits + ";" becomes the
// character of that code. A code that is no character (a surrogate or beyond
// U+10FFFF) stays as written; characters XML forbids are dropped.
std::string decode_entities(std::string_view text);

}  // namespace skedra
