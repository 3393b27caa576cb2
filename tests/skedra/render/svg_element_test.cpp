/*
 * Tests `SvgElement`, a tree node with ordered attributes, text and children, and
 * `write_svg_tree`, which writes the tree with two spaces of indentation per level and self-closes
 * elements that have no content. Text and attribute values are escaped, and characters XML cannot
 * hold are dropped or replaced. Other tests cover setting an attribute again, reading a value from
 * the element while setting another, and the `trim_numbers` option.
 */
#include "skedra/render/svg_element.h"

#include <gtest/gtest.h>

namespace skedra {
namespace {

TEST(SvgElement, WritesIndentedTreeWithSelfClosedEmptyElements) {
  SvgElement root("svg");
  root.set("xmlns", "http://www.w3.org/2000/svg");
  // `append` returns a reference to the new child and `set` returns the element, which is what
  // lets the calls chain.
  auto& group = root.append("g");
  group.set("class", "node");
  group.append("rect").set("x", "1").set("y", "2");
  group.append("text").set("x", "3").set_text("A & <B>");
  EXPECT_EQ(write_svg_tree(root),
            "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
            "  <g class=\"node\">\n"
            "    <rect x=\"1\" y=\"2\" />\n"
            "    <text x=\"3\">A &amp; &lt;B&gt;</text>\n"
            "  </g>\n"
            "</svg>");
}

TEST(SvgElement, SettingAnAttributeAgainKeepsItsPlace) {
  SvgElement element("rect");
  element.set("x", "1").set("y", "2").set("x", "5");
  EXPECT_EQ(element.to_string(), "<rect x=\"5\" y=\"2\" />");
  // Values that grow or shrink in place leave the others as they were.
  element.set("width", "").set("x", "123456789012345678901234567890").set("y", "").set("width", "7");
  EXPECT_EQ(element.to_string(), "<rect x=\"123456789012345678901234567890\" y=\"\" width=\"7\" />");
  EXPECT_EQ(element.get("y"), std::optional<std::string_view>(""));
  EXPECT_EQ(element.get("width"), std::optional<std::string_view>("7"));
  EXPECT_EQ(element.get("height"), std::nullopt);
}

TEST(SvgElement, AValueReadFromTheElementItselfIsCopiedWhole) {
  SvgElement element("path");
  std::string long_value(200, 'd');
  element.set("d", long_value);
  // Each set grows the buffer the value it reads lies in.
  for (int i = 0; i < 8; ++i) element.set("copy" + std::to_string(i), *element.get("d"));
  // `d` is set from a view into `copy7`'s stored value, and `copy0` from a view of its own value.
  element.set("d", element.get("copy7")->substr(0, 3));
  element.set("copy0", *element.get("copy0"));
  EXPECT_EQ(element.get("d"), std::optional<std::string_view>("ddd"));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(element.get("copy" + std::to_string(i)), std::optional<std::string_view>(long_value));
}

TEST(SvgElement, AttributeValuesAreEscaped) {
  SvgElement element("rect");
  element.set("style", "fill:\"red\"><script>&");
  EXPECT_EQ(element.to_string(), "<rect style=\"fill:&quot;red&quot;&gt;&lt;script&gt;&amp;\" />");
}

TEST(SvgElement, TrimPassTouchesNumericAttributesButNeverUserText) {
  SvgElement root("svg");
  auto& group = root.append("g");
  group.set("data-node-id", "v1.2.345");
  group.append("path").set("d", "M1.23456,2.0 L3.0,4.98765");
  group.append("text").set("x", "10.12345").set_text("10.0.0.100 and v1.2.345 and 3.14159");
  group.append("rect").set("style", "stroke-width:1.2345");
  std::string out = write_svg_tree(root, {.trim_numbers = true});
  EXPECT_NE(out.find("data-node-id=\"v1.2.345\""), std::string::npos);
  // Numbers in path data and coordinates are rounded to two decimals (4.98765 becomes 4.99), while
  // "2.0" is left as written.
  EXPECT_NE(out.find("d=\"M1.23,2.0 L3.0,4.99\""), std::string::npos);
  EXPECT_NE(out.find("x=\"10.12\""), std::string::npos);
  EXPECT_NE(out.find(">10.0.0.100 and v1.2.345 and 3.14159</text>"), std::string::npos);
  // The id, the text and the style value keep their digits.
  EXPECT_NE(out.find("style=\"stroke-width:1.2345\""), std::string::npos);
}

TEST(SvgElement, ControlCharactersThatXmlCannotHoldAreDropped) {
  SvgElement element("text");
  element.set_text(std::string("a\x01" "b\tc\r\n\x1F" "d\x7F" "e\xC3\xA9\x02"));
  // \x01, \x1F and \x02 are removed; tab, CR, LF, \x7F and the two bytes of é are kept.
  EXPECT_EQ(element.to_string(), "<text>ab\tc\r\nd\x7F" "e\xC3\xA9</text>");
}

TEST(SvgElement, NoncharactersAreDroppedAndMalformedBytesReplaced) {
  // In text and attribute values alike; a real U+FFFD stays as it is.
  SvgElement element("text");
  // U+FFFE and U+FFFF are removed, and the lone lead byte \xC3 and the byte \xFF each become
  // U+FFFD.
  element.set("data-id", "k\uFFFEe\xC3y");
  element.set_text("a\uFFFFb\xFF" "c\uFFFD");
  EXPECT_EQ(element.to_string(), "<text data-id=\"ke\uFFFDy\">ab\uFFFDc\uFFFD</text>");
}

}  // namespace
}  // namespace skedra
