/*
 * Escapes text for XML and formats numbers for the writers that build SVG as text. `escape` first
 * passes input through `xml_safe_view`, then replaces `&`, `<` and `>`, and the double quote only
 * when `quote` is set. `fixed` and `whole` print with `to_chars`.
 */
#include "skedra/render/text_svg.h"

#include <charconv>
#include <cmath>

#include "skedra/text/xml_chars.h"

namespace skedra {

namespace {

std::string escape(std::string_view raw, bool quote) {
  std::string storage;
  const std::string_view text = xml_safe_view(raw, storage);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        out += quote ? "&quot;" : "\"";
        break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string escape_text(std::string_view text) { return escape(text, false); }

std::string escape_quoted(std::string_view text) { return escape(text, true); }

std::string fixed(double value, int decimals) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A result that does not fit the buffer gives "0", for example a huge value with very many
  // decimals.
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string whole(double value) {
  // nearbyint rounds halves to even in the default rounding mode.
  return fixed(std::nearbyint(value), 0);
}

}  // namespace skedra
