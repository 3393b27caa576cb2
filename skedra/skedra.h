#pragma once

// The renderer's entry: Mermaid text in, one standalone SVG document out.

#include <functional>
#include <string>
#include <string_view>

#include "skedra/parser/parse_error.h"
#include "skedra/theme/theme.h"

namespace skedra {

inline constexpr std::string_view kVersion = "0.1.4";

// Renders with the theme directive inside the text, else the default theme.
// Whatever bytes the text holds, the document is well-formed XML: characters
// XML 1.0 cannot carry are dropped and malformed UTF-8 becomes U+FFFD.
// Throws std::invalid_argument for an empty text or an unknown theme name,
// ParseError for invalid syntax or a text beyond a parser's size limits,
// std::length_error for a valid diagram too large to lay out (the message
// starts "Diagram too large to lay out: " and names the limit),
// std::runtime_error for a diagram kind that is not supported yet. Every
// message is written for the user and may be shown as it stands.
std::string render_diagram(std::string_view source);
// Renders with the given theme; a directive in the text is removed unread.
std::string render_diagram(std::string_view source, const Theme& theme);
// Renders with the built-in theme of that name.
std::string render_diagram(std::string_view source, std::string_view theme_name);

// Turns SVG text into PNG bytes at the document's own size.
using SvgRasterizer = std::function<std::string(std::string_view svg)>;

// The library itself links no rasteriser: a program that has one installs it
// here once at start-up. Passing an empty function removes it.
void install_svg_rasterizer(SvgRasterizer rasterizer);
bool has_svg_rasterizer();

// PNG bytes of an SVG document through the installed rasteriser; throws
// std::runtime_error when none is installed.
std::string svg_to_png(std::string_view svg);

// PNG bytes of the rendered diagram; throws std::runtime_error when no
// rasteriser is installed.
std::string render_to_png(std::string_view source);
std::string render_to_png(std::string_view source, std::string_view theme_name);

// Renders into `path`: PNG for a ".png" extension (any case), else SVG text in
// UTF-8. Throws std::runtime_error "Parent directory does not exist:
// {parent}" before rendering; a rendering error leaves the file untouched.
void render_to_file(std::string_view source, const std::string& path);
void render_to_file(std::string_view source, const std::string& path, std::string_view theme_name);

// Removes the first theme directive and the line breaks it leaves at the
// start; gives the directive's theme name (empty when there is none) and the
// cleaned text.
struct ThemeDirective {
  std::string theme_name;
  bool found = false;
  std::string cleaned;
};
ThemeDirective extract_theme_directive(std::string_view source);

}  // namespace skedra
