/*
 * Checks the mindmap parser in two layers. parse_mindmap_node_text turns one node line into id,
 * label and shape, and parse_mindmap builds the tree from indentation after the keyword line. tree
 * renders a node and its descendants recursively as id{child child}, so one string checks the
 * whole shape.
 */
#include <gtest/gtest.h>

#include <string>

#include "skedra/parser/mindmap_parser.h"

namespace skedra {
namespace {

std::string error_of(const std::string& text) {
  try {
    parse_mindmap(text);
  } catch (const ParseError& error) {
    return error.what();
  }
  return "<no error>";
}

// "id" with children in braces.
std::string tree(const MindmapNode& node) {
  std::string out = node.id;
  if (node.children.empty()) return out;
  out += "{";
  for (std::size_t i = 0; i < node.children.size(); ++i) out += (i ? " " : "") + tree(node.children[i]);
  return out + "}";
}

TEST(MindmapParser, NodeTextForms) {
  struct Case {
    const char* raw;
    const char* id;
    const char* label;
    MindmapShape shape;
  } cases[] = {
      {"c((Circle))", "c", "Circle", MindmapShape::CIRCLE},
      {"((Just a circle))", "Just a circle", "Just a circle", MindmapShape::CIRCLE},
      {"k))Bang((", "k", "Bang", MindmapShape::CLOUD},
      {"r( Rounded )", "r", "Rounded", MindmapShape::ROUNDED_RECT},
      {"s[Square]", "s", "Square", MindmapShape::RECT},
      {"::icon(fa fa-book)", "::icon", "fa fa-book", MindmapShape::ROUNDED_RECT},
      {"  plain words  ", "plain_words", "plain words", MindmapShape::DEFAULT},
      {"{{braces}}", "{{braces}}", "{{braces}}", MindmapShape::DEFAULT},
      {")x(", ")x(", ")x(", MindmapShape::DEFAULT},
      {"a()", "a()", "a()", MindmapShape::DEFAULT},
  };
  // Text before the opening delimiter is the id; without one, the label doubles as the id, and for
  // plain text blanks become underscores in it. "::icon(" is read as a rounded shape with id
  // ::icon. Forms not matched in full, such as {{braces}}, )x( or the empty a(), stay DEFAULT with
  // the raw text as id and label.
  for (const auto& c : cases) {
    MindmapNodeText text = parse_mindmap_node_text(c.raw);
    EXPECT_EQ(text.id, c.id) << c.raw;
    EXPECT_EQ(text.label, c.label) << c.raw;
    EXPECT_EQ(text.shape, c.shape) << c.raw;
  }
}

TEST(MindmapParser, IndentationBuildsTheTree) {
  struct Case {
    const char* body;
    const char* tree;
  } cases[] = {
      {"root", "root"},
      {"  root\n    a\n      a1\n      a2\n    b\n", "root{a{a1 a2} b}"},
      // Siblings need not share an indentation: each ends the deeper subtree.
      {"root\n        a\n    b\n      b1\n", "root{a b{b1}}"},
      // A tab counts as one blank.
      {"root\n\ta\n\t b\n", "root{a{b}}"},
      // Past the root's subtree everything is dropped.
      {"  root\n    a\n  other\n    b\n", "root{a}"},
      {"root %% comment\n  a\n\n  %% only a comment\n  b", "root{a b}"},
  };
  // In the third case, b at indent 4 sits below a at 8 but above root at 0, so it joins root's
  // children. With a tab counted as one, "\t b" at 2 nests under "\ta" at 1.
  for (const auto& c : cases) {
    MindmapDiagram d = parse_mindmap(std::string("mindmap\n") + c.body);
    EXPECT_EQ(tree(d.root), c.tree) << c.body;
  }
}

TEST(MindmapParser, Errors) {
  EXPECT_EQ(error_of(" \n "), "Empty input");
  EXPECT_EQ(error_of("mindmap root\n  a"), "Missing 'mindmap' keyword");
  // A keyword line with only blank lines after it has no root. Text after the keyword on its own
  // line makes it no keyword line. Lines before the keyword line are passed over.
  EXPECT_EQ(error_of("mindmap\n\n   \n"), "No root node found in mindmap");
  EXPECT_EQ(error_of("title\n  mindmap  \nroot"), "<no error>");
}

}  // namespace
}  // namespace skedra
