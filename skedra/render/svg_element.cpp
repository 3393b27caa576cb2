#include "skedra/render/svg_element.h"

#include <algorithm>
#include <array>
#include <functional>

#include "skedra/render/number_format.h"
#include "skedra/text/xml_chars.h"

namespace skedra {

namespace {

// Attributes whose values are numbers or geometry that the writer produced;
// only these go through the decimal-trimming pass.
constexpr std::array<std::string_view, 22> kNumericAttributes = {
    "x",  "y",      "x1",     "y1",     "x2",        "y2",          "cx",           "cy",
    "r",  "rx",     "ry",     "width",  "height",    "d",           "points",       "transform",
    "dy", "refX",   "refY",   "viewBox", "markerWidth", "markerHeight"};

constexpr std::size_t kAttributeRoom = 64;

void append_escaped_attribute(std::string& out, std::string_view text);
void append_escaped_text(std::string& out, std::string_view text);

bool is_numeric_attribute(std::string_view name) {
  for (auto candidate : kNumericAttributes) {
    if (candidate == name) return true;
  }
  return false;
}

void write_open_tag(std::string& out, const SvgElement& element, const SvgWriteOptions& options) {
  out += '<';
  out += element.tag();
  element.for_each_attribute([&](std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    if (options.trim_numbers && has_long_decimals(value) && is_numeric_attribute(name)) {
      append_escaped_attribute(out, round_svg_coords(value));
    } else {
      append_escaped_attribute(out, value);
    }
    out += '"';
  });
}

void write_inline(std::string& out, const SvgElement& element, const SvgWriteOptions& options) {
  write_open_tag(out, element, options);
  if (element.text().empty() && element.children().empty()) {
    out += " />";
    return;
  }
  out += '>';
  append_escaped_text(out, element.text());
  for (const auto& child : element.children()) write_inline(out, child, options);
  out += "</";
  out += element.tag();
  out += '>';
}

void write_indented(std::string& out, const SvgElement& element, int depth,
                    const SvgWriteOptions& options) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  write_open_tag(out, element, options);
  if (element.text().empty() && element.children().empty()) {
    out += " />\n";
    return;
  }
  out += '>';
  append_escaped_text(out, element.text());
  if (!element.children().empty()) {
    out += '\n';
    for (const auto& child : element.children()) write_indented(out, child, depth + 1, options);
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  }
  out += "</";
  out += element.tag();
  out += ">\n";
}

// Attribute names are a few bytes long: compared in place, not by a call.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

SvgElement::SvgElement(std::string tag) : tag_(std::move(tag)) {}

SvgElement& SvgElement::set(std::string_view name, std::string_view value) {
  // A name or value read from this element's own attributes is copied
  // first: the buffer it lies in may move as it grows.
  std::less<const char*> before;
  auto inside = [&](std::string_view view) {
    return !view.empty() && !before(view.data(), attributes_.data()) &&
           before(view.data(), attributes_.data() + attributes_.size());
  };
  if (inside(name) || inside(value)) return set(std::string(name), std::string(value));
  auto value_size = static_cast<std::uint32_t>(value.size());
  for (std::size_t at = 0; at < attributes_.size();) {
    Entry entry = entry_at(at);
    if (same_name(entry.name, name)) {
      std::memcpy(attributes_.data() + entry.value_at - sizeof value_size, &value_size, sizeof value_size);
      attributes_.replace(entry.value_at, entry.value.size(), value);
      return *this;
    }
    at = entry.end;
  }
  // Most elements hold a few short attributes: room for them at once, past
  // the first however long it is (a path's data).
  if (attributes_.empty()) attributes_.reserve(kAttributeRoom + name.size() + value.size());
  auto name_size = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), UINT16_MAX));
  attributes_.append(reinterpret_cast<const char*>(&name_size), sizeof name_size);
  attributes_.append(name.data(), name_size);
  attributes_.append(reinterpret_cast<const char*>(&value_size), sizeof value_size);
  attributes_.append(value);
  return *this;
}

std::optional<std::string_view> SvgElement::get(std::string_view name) const {
  for (std::size_t at = 0; at < attributes_.size();) {
    Entry entry = entry_at(at);
    if (same_name(entry.name, name)) return entry.value;
    at = entry.end;
  }
  return std::nullopt;
}

SvgElement& SvgElement::set_text(std::string text) {
  text_ = std::move(text);
  return *this;
}

SvgElement& SvgElement::append(SvgElement child) {
  children_.push_back(std::move(child));
  return children_.back();
}

std::string SvgElement::to_string() const {
  std::string out;
  write_inline(out, *this, {});
  return out;
}

std::string write_svg_tree(const SvgElement& root, const SvgWriteOptions& options) {
  std::string out;
  out.reserve(4096 + root.children().size() * 512);
  write_indented(out, root, 0, options);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_text(out, text);
  return out;
}

std::string escape_xml_attribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_attribute(out, text);
  return out;
}

namespace {

// Appends `text`, copying runs that need no escaping in one piece. Whatever
// the text holds, only characters XML 1.0 can carry get through.
// The bytes that are printable ASCII and that `escape` leaves as they are.
template <typename Escape>
std::array<bool, 256> plain_bytes(Escape escape) {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte < 0x80; ++byte) plain[byte] = escape(static_cast<char>(byte)) == nullptr;
  return plain;
}

template <typename Escape>
void append_escaped(std::string& out, std::string_view raw, Escape escape) {
  // Nearly every value is plain printable ASCII: copied whole.
  static const std::array<bool, 256> plain = plain_bytes(escape);
  if (std::all_of(raw.begin(), raw.end(), [](char c) { return plain[static_cast<unsigned char>(c)]; })) {
    out.append(raw);
    return;
  }
  std::string storage;
  const std::string_view text = xml_safe_view(raw, storage);
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* replacement = escape(text[i]);
    if (replacement == nullptr) continue;
    out.append(text.data() + run, i - run);
    out += replacement;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

const char* text_escape(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

const char* attribute_escape(char c) {
  switch (c) {
    case '"': return "&quot;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '\t': return "&#09;";
    default: return text_escape(c);
  }
}

// Lambdas, not the functions themselves, so that the test of each
// character is inlined rather than called through a pointer.
void append_escaped_text(std::string& out, std::string_view text) {
  append_escaped(out, text, [](char c) { return text_escape(c); });
}

void append_escaped_attribute(std::string& out, std::string_view text) {
  append_escaped(out, text, [](char c) { return attribute_escape(c); });
}

}  // namespace

}  // namespace skedra
