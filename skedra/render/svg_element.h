#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skedra {

// One element of an SVG document being built: attributes keep the order in
// which they were set, children and text are written in that order too.
class SvgElement {
 public:
  explicit SvgElement(std::string tag);

  const std::string& tag() const { return tag_; }

  // Sets an attribute; setting one that exists replaces its value in place.
  SvgElement& set(std::string_view name, std::string value);
  const std::string* get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& attributes() const { return attributes_; }

  SvgElement& set_text(std::string text);
  const std::string& text() const { return text_; }

  // Appends a child and returns a reference to it, valid until the next append.
  SvgElement& append(SvgElement child);
  SvgElement& append(std::string tag) { return append(SvgElement(std::move(tag))); }
  const std::vector<SvgElement>& children() const { return children_; }
  std::vector<SvgElement>& children() { return children_; }

  // The element alone on one line (children inline), as a shape's element text.
  std::string to_string() const;

 private:
  std::string tag_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::string text_;
  std::vector<SvgElement> children_;
};

struct SvgWriteOptions {
  // Trim long decimals in numeric attributes and path data (never in text a
  // user wrote: labels, ids, styles, CSS).
  bool trim_numbers = false;
};

// Writes the tree indented by two spaces per level, one element per line,
// empty elements self-closed as `<tag ... />`, without an XML declaration.
std::string write_svg_tree(const SvgElement& root, const SvgWriteOptions& options = {});

// Both escape what XML needs escaped, drop characters XML 1.0 cannot carry
// and replace malformed UTF-8 by U+FFFD (xml_safe_text), as the tree writer
// does for every text and attribute value.
std::string escape_xml_text(std::string_view text);
std::string escape_xml_attribute(std::string_view text);

}  // namespace skedra
