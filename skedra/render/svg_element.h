#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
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
  SvgElement& set(std::string_view name, std::string_view value);
  std::optional<std::string_view> get(std::string_view name) const;
  // Calls `visit(name, value)` for each attribute in the order set.
  template <typename Visit>
  void for_each_attribute(Visit&& visit) const {
    std::size_t at = 0;
    while (at < attributes_.size()) {
      Entry entry = entry_at(at);
      visit(entry.name, entry.value);
      at = entry.end;
    }
  }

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
  struct Entry {
    std::string_view name;
    std::string_view value;
    std::size_t value_at = 0;
    std::size_t end = 0;
  };
  // The attribute written at byte `at` of attributes_.
  Entry entry_at(std::size_t at) const {
    std::uint16_t name_size = 0;
    std::uint32_t value_size = 0;
    std::memcpy(&name_size, attributes_.data() + at, sizeof name_size);
    at += sizeof name_size;
    std::string_view name(attributes_.data() + at, name_size);
    at += name_size;
    std::memcpy(&value_size, attributes_.data() + at, sizeof value_size);
    at += sizeof value_size;
    return {name, std::string_view(attributes_.data() + at, value_size), at, at + value_size};
  }

  std::string tag_;
  // Every attribute in the order set, one after the other: the name's
  // length (two bytes), the name, the value's length (four bytes) and the
  // value. A drawing holds hundreds of thousands of attributes; kept as two
  // strings each they took most of a large picture's memory.
  std::string attributes_;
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
