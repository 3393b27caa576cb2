#pragma once

// Helpers of the writers that build their document as text, one element per
// line (pie, Gantt, gitGraph, mindmap).

#include <string>
#include <string_view>

namespace skedra {

// Collects lines and joins them with single line feeds, none at the end.
class TextSvg {
 public:
  void line(std::string_view text) {
    if (!out_.empty()) out_ += '\n';
    out_ += text;
  }
  std::string finish() { return std::move(out_); }

 private:
  std::string out_;
};

// "&", "<" and ">" as entities; characters XML cannot carry dropped and
// malformed UTF-8 replaced (xml_safe_text).
std::string escape_text(std::string_view text);
// As escape_text, and the double quote as well.
std::string escape_quoted(std::string_view text);

// Fixed-point with `decimals` digits after the point, correctly rounded
// (-0.0001 at one decimal gives "-0.0", as printf does).
std::string fixed(double value, int decimals);

// Rounded to the nearest whole number, an exact half to the even neighbour,
// written without a point.
std::string whole(double value);

}  // namespace skedra
