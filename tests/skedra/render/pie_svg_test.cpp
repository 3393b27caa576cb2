/*
 * Tests render_pie_svg on charts from parse_pie or built directly as PieChart values. One test
 * pins a whole two-slice document. The others look for fragments: a lone slice drawn as a circle,
 * zero-valued slices and palette reuse, legend-driven canvas height and width, attribute escaping
 * and the refusal of a zero total.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "../xml_check.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/pie_parser.h"
#include "skedra/render/pie_svg.h"

namespace skedra {
namespace {

std::string render(const std::string& text) { return render_pie_svg(parse_pie(text)); }

bool has(const std::string& svg, const std::string& part) { return svg.find(part) != std::string::npos; }

// The search resumes one character past each match, so overlapping occurrences are counted too.
std::size_t count(const std::string& svg, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = svg.find(part); at != std::string::npos; at = svg.find(part, at + 1)) ++n;
  return n;
}

// Traced numbers: the centre is 200,200 and the radius 150. A's 75% starts at twelve o'clock
// (200,50) and sweeps clockwise to nine o'clock (50,200); the large-arc flag is 1 because it
// covers over half. Both percentage labels sit on diagonals 120.21 from the centre on each axis,
// about 170 along the diagonal. Legend squares start at x 390 and step 28 down. Their text starts
// at 390 + 16 + 6 = 412 with a baseline 13 below the square's top.
TEST(PieSvg, TwoSlicesWholeDocument) {
  EXPECT_EQ(render("pie\n\"A\": 75\n\"B\": 25"),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 660 390\" width=\"660\" height=\"390\">\n"
            "<style>\n"
            ".pie-title { font-family: sans-serif; font-size: 20px; font-weight: bold; text-anchor: middle; }\n"
            ".pie-label { font-family: sans-serif; font-size: 12px; text-anchor: middle; fill: #333; }\n"
            "text.pie-legend { font-family: sans-serif; font-size: 14px; fill: #333; }\n"
            ".pie-slice { stroke: #fff; stroke-width: 2; }\n"
            "</style>\n"
            "<path d=\"M 200 200 L 200.0000 50.0000 A 150 150 0 1 1 50.0000 200.0000 Z\" fill=\"#4572A7\" "
            "class=\"pie-slice\" data-slice-label=\"A\"/>\n"
            "<text x=\"320.21\" y=\"320.21\" class=\"pie-label\">75.0%</text>\n"
            "<path d=\"M 200 200 L 50.0000 200.0000 A 150 150 0 0 1 200.0000 50.0000 Z\" fill=\"#AA4643\" "
            "class=\"pie-slice\" data-slice-label=\"B\"/>\n"
            "<text x=\"79.79\" y=\"79.79\" class=\"pie-label\">25.0%</text>\n"
            "<rect x=\"390\" y=\"50\" width=\"16\" height=\"16\" fill=\"#4572A7\" class=\"pie-legend\"/>\n"
            "<text x=\"412\" y=\"63\" class=\"pie-legend\">A: 75.0%</text>\n"
            "<rect x=\"390\" y=\"78\" width=\"16\" height=\"16\" fill=\"#AA4643\" class=\"pie-legend\"/>\n"
            "<text x=\"412\" y=\"91\" class=\"pie-legend\">B: 25.0%</text>\n"
            "</svg>");
}

TEST(PieSvg, SingleSliceIsACircleWithoutLabel) {
  // The title takes the top band, centred at y 25, and moves the pie centre down from 200 to 240.
  std::string svg = render("pie title One\n\"Only & all\": 3");
  EXPECT_TRUE(has(svg, "<text x=\"200\" y=\"25\" class=\"pie-title\">One</text>"));
  EXPECT_TRUE(has(svg, "<circle cx=\"200\" cy=\"240\" r=\"150\" fill=\"#4572A7\" class=\"pie-slice\" "
                       "data-slice-label=\"Only &amp; all\"/>"));
  // A single circle gets no percentage label. The label's ampersand is escaped both in the
  // attribute and in the legend text.
  EXPECT_FALSE(has(svg, "pie-label\""));
  EXPECT_TRUE(has(svg, ">Only &amp; all: 100.0%</text>"));
  EXPECT_EQ(testing::xml_error(svg), "");
}

TEST(PieSvg, ZeroSliceShowDataAndPalette) {
  // The values are z 0, a 42, b 2.5 and m 1000000, plus seven slices of 1: eleven slices in all.
  std::string text = "pie showData\n\"z\": 0\n\"a\": 42\n\"b\": 2.5\n\"m\": 1000000\n";
  for (int i = 0; i < 7; ++i) text += "\"s" + std::to_string(i) + "\": 1\n";
  std::string svg = render(text);
  // The zero slice starts and ends at twelve o'clock.
  EXPECT_TRUE(has(svg, "d=\"M 200 200 L 200.0000 50.0000 A 150 150 0 0 1 200.0000 50.0000 Z\""));
  // Shares are shown to one decimal, so 42 out of roughly a million reads 0.0%. With showData, the
  // raw value follows in its shortest form, so 1000000 is written as 1e+06.
  EXPECT_TRUE(has(svg, ">z: 0.0% (0)</text>"));
  EXPECT_TRUE(has(svg, "a: 0.0% (42)</text>"));
  EXPECT_TRUE(has(svg, "b: 0.0% (2.5)</text>"));
  EXPECT_TRUE(has(svg, "m: 100.0% (1e+06)</text>"));
  // Eleven slices: the eleventh takes the first colour again.
  EXPECT_EQ(count(svg, "fill=\"#4572A7\" class=\"pie-legend\""), 2u);
}

TEST(PieSvg, CanvasHeightFollowsTheLegend) {
  // Reads the first height attribute in the document, the svg element's. The offset 8 skips the
  // attribute name, its equals sign and its opening quote, and stoi stops at the closing quote.
  auto height_of = [](bool titled, int slices) {
    std::string text = titled ? "pie title T\n" : "pie\n";
    for (int i = 0; i < slices; ++i) text += "\"s\": 1\n";
    std::string svg = render_pie_svg(parse_pie(text));
    std::size_t at = svg.find("height=\"") + 8;
    return std::stoi(svg.substr(at));
  };
  // With a title, 11 legend lines still fit the least height of 390, and a 12th gives 416. Without
  // one, 12 fit and a 13th gives 404.
  EXPECT_EQ(height_of(true, 11), 390);
  EXPECT_EQ(height_of(true, 12), 416);
  EXPECT_EQ(height_of(false, 12), 390);
  EXPECT_EQ(height_of(false, 13), 404);
}

TEST(PieSvg, CanvasWidthTakesTheLongestLegendLine) {
  auto width_of = [](const std::string& svg) {
    // The leading space stops the match landing inside another attribute name that ends in
    // "width".
    std::size_t at = svg.find(" width=\"") + 8;
    return std::stoi(svg.substr(at));
  };
  struct Case {
    const char* text;
    const char* longest;  // the longest legend line as drawn; none: the least width
  } cases[] = {
      {"pie\n\"A\": 75\n\"B\": 25", nullptr},
      {"pie showData\n\"Markdown documentation\": 30\n\"Code\": 82", "Markdown documentation: 26.8% (30)"},
      {"pie\n\"short\": 1\n\"A much longer slice name that runs on and on\": 1",
       "A much longer slice name that runs on and on: 50.0%"},
      {"pie\n\"fa:fa-car **bold** 漢字 &amp;\": 1", "fa:fa-car **bold** 漢字 &amp;: 100.0%"},
  };
  for (const auto& c : cases) {
    std::string svg = render(c.text);
    int width = width_of(svg);
    // The viewBox must agree with the width attribute.
    EXPECT_TRUE(has(svg, "viewBox=\"0 0 " + std::to_string(width) + " ")) << c.text;
    if (c.longest == nullptr) {
      EXPECT_EQ(width, 660) << c.text;
      continue;
    }
    // The line starts at x 412 and keeps the right margin of 20.
    EXPECT_EQ(width, 412 + static_cast<int>(std::ceil(plain_line_width(c.longest, 14.0))) + 20) << c.text;
    EXPECT_GT(width, 660) << c.text;
  }
}

TEST(PieSvg, QuotesInALabelKeepTheSliceAttributeWhole) {
  // The parser cannot give a label a double quote, but a chart built in code can.
  const std::string label = "say \"hi\" & <go>";
  // Renders the label once as a lone circle and once as one of two path slices, since each form
  // writes the label into its own attribute.
  for (const PieChart& chart : {PieChart{"", false, {{label, 1}}}, PieChart{"", false, {{label, 1}, {"b", 1}}}}) {
    const testing::XmlContent content = testing::read_xml(render_pie_svg(chart));
    ASSERT_EQ(content.error, "");
    // read_xml hands back attribute values with entities decoded, so finding the raw label proves
    // the escaping kept it whole.
    EXPECT_NE(std::find(content.attribute_values.begin(), content.attribute_values.end(), label),
              content.attribute_values.end());
  }
}

TEST(PieSvg, ZeroTotalIsRefusedNotDividedBy) {
  // With every slice at zero, shares have no base, and rendering throws ParseError instead.
  PieChart chart{"", false, {{"a", 0}, {"b", 0}}};
  EXPECT_THROW(render_pie_svg(chart), ParseError);
}

}  // namespace
}  // namespace skedra
