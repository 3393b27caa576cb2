/*
 * Builds a mindmap tree from the indented lines after the "mindmap" header. Each line's leading
 * whitespace, counted in code points, is its depth, and parse_mindmap_node_text splits its text
 * into id, label and shape. A stack of open ancestors attaches each line to the nearest shallower
 * one, giving a flat pre-order list. That list is then assembled into nested MindmapNode values
 * from the back.
 */
#include "skedra/parser/mindmap_parser.h"

#include <optional>
#include <string>
#include <vector>

#include "skedra/parser/text_lines.h"
#include "skedra/text/utf8.h"

namespace skedra {

std::string_view to_string(MindmapShape shape) {
  switch (shape) {
    case MindmapShape::CIRCLE: return "circle";
    case MindmapShape::ROUNDED_RECT: return "rounded_rect";
    case MindmapShape::RECT: return "rect";
    case MindmapShape::CLOUD: return "cloud";
    case MindmapShape::DEFAULT: return "default";
  }
  return "default";
}

namespace {

struct Form {
  std::string_view open;
  std::string_view close;
  MindmapShape shape;
};

// Order matters: "((" is tried before "(", so "a((b))" is a circle rather than a rounded rectangle
// labelled "(b)".
constexpr Form kForms[] = {
    {"((", "))", MindmapShape::CIRCLE},
    {"))", "((", MindmapShape::CLOUD},
    {"(", ")", MindmapShape::ROUNDED_RECT},
    {"[", "]", MindmapShape::RECT},
};

struct Line {
  std::size_t indent = 0;
  std::string text;
};

}  // namespace

MindmapNodeText parse_mindmap_node_text(std::string_view raw) {
  std::string_view text = trim(raw);
  for (const auto& form : kForms) {
    if (!text.ends_with(form.close)) continue;
    // The shortest prefix: the first opening that leaves an inner text of at
    // least one character before the closing at the very end.
    std::size_t open = text.find(form.open);
    std::size_t inner_end = text.size() - form.close.size();
    if (open == std::string_view::npos || open + form.open.size() >= inner_end) continue;
    std::string_view inner = text.substr(open + form.open.size(), inner_end - open - form.open.size());
    std::string label(trim(inner));
    std::string_view prefix = trim(text.substr(0, open));
    // "n1[Start]" gives id "n1", label "Start" and shape rect. "(Start)" alone uses the label
    // "Start" as its id.
    std::string id = prefix.empty() ? label : std::string(prefix);
    return {std::move(id), std::move(label), form.shape};
  }
  // Text without a shape keeps its text as the label, and its id has spaces replaced, so "big
  // idea" gets id "big_idea".
  std::string id(text);
  for (char& c : id) {
    if (c == ' ') c = '_';
  }
  return {std::move(id), std::string(text), MindmapShape::DEFAULT};
}

MindmapDiagram parse_mindmap(std::string_view raw) {
  std::vector<std::string> lines = diagram_lines(raw);
  strip_line_comments(lines);
  std::size_t header = 0;
  while (header < lines.size() && trim(lines[header]) != "mindmap") ++header;
  if (header == lines.size()) throw ParseError("Missing 'mindmap' keyword");

  std::vector<Line> node_lines;
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (trim(line).empty()) continue;
    std::size_t indent = 0;
    std::size_t at = 0;
    // A tab and a space each count as one level of indent.
    while (at < line.size()) {
      std::size_t next = at;
      if (!is_unicode_space(decode_code_point(line, next))) break;
      at = next;
      ++indent;
    }
    node_lines.push_back({indent, std::string(line.substr(at))});
  }
  if (node_lines.empty()) throw ParseError("No root node found in mindmap");

  // Nodes in pre-order with their children's indices; a child always comes
  // after its parent, so the tree is put together from the back.
  struct Pending {
    MindmapNodeText text;
    std::vector<std::size_t> children;
  };
  std::vector<Pending> pending;
  std::vector<std::pair<std::size_t, std::size_t>> open;  // (indent, index) from the root down
  const std::size_t root_indent = node_lines.front().indent;
  for (const auto& line : node_lines) {
    if (!pending.empty() && line.indent <= root_indent) break;  // past the root's subtree
    while (!open.empty() && open.back().first >= line.indent) open.pop_back();
    std::size_t index = pending.size();
    pending.push_back({parse_mindmap_node_text(line.text), {}});
    if (!open.empty()) pending[open.back().second].children.push_back(index);
    open.emplace_back(line.indent, index);
  }
  std::vector<MindmapNode> built(pending.size());
  // A child always has a larger index than its parent, so it is complete before its parent moves
  // it in.
  for (std::size_t i = pending.size(); i-- > 0;) {
    MindmapNode& node = built[i];
    node.id = std::move(pending[i].text.id);
    node.label = std::move(pending[i].text.label);
    node.shape = pending[i].text.shape;
    for (std::size_t child : pending[i].children) node.children.push_back(std::move(built[child]));
  }
  // Index 0 is the first node line, which is the root.
  return MindmapDiagram{std::move(built.front())};
}

}  // namespace skedra
