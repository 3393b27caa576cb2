/*
 * Tests render_sequence_svg in two ways: from text parsed and laid out with the default measurer,
 * and from a hand-built SequenceLayout paired with an empty diagram. Most tests look for exact
 * runs of output: the canvas, lifelines, messages and arrow markers, multi-line labels,
 * activations, fragments, escaping, actors and themes. Two tests read the drawing back. One
 * measures the contrast of fragment tag text against its tag box in every theme. The other
 * rebuilds guard, label and arrowhead boxes by regex and requires the guards to stay clear of the
 * others.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "../xml_check.h"
#include "skedra/layout/sequence_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/sequence_parser.h"
#include "skedra/render/edge_renderer.h"
#include "skedra/render/sequence_svg.h"

namespace skedra {
namespace {

std::string render(const std::string& body, const Theme* theme = nullptr) {
  TextMeasurer measurer;
  SequenceDiagram d = parse_sequence("sequenceDiagram\n" + body);
  // The theme pointer is passed straight through; with none, the background is white.
  return render_sequence_svg(d, layout_sequence(d, measurer.measure_fn()), theme);
}

std::string render_layout(const SequenceLayout& layout) {
  // With an empty diagram, only the hand-built layout decides what is drawn.
  return render_sequence_svg(SequenceDiagram{}, layout);
}

bool has(const std::string& svg, const std::string& part) { return svg.find(part) != std::string::npos; }

TEST(SequenceSvg, EmptyDiagramHasOnlyDefsAndStyle) {
  std::string svg = render("");
  // The canvas starts 20 before the origin on both axes and is 240 by 140 even with nothing in it.
  // The first origin coordinate is written as -20.0.
  EXPECT_TRUE(svg.starts_with(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-20.0 -20 240 140\" width=\"240\" "
      "height=\"140\" style=\"background-color: white\">\n  <defs>\n"));
  EXPECT_TRUE(svg.ends_with("}\n</style>\n</svg>"));
  EXPECT_FALSE(has(svg, "<g"));
  EXPECT_FALSE(has(svg, "<line class"));
  EXPECT_EQ(testing::xml_error(svg), "");
}

// Traced numbers: both participant boxes are 100 wide, the first at x 20, so the centres are 70
// and 220. Lifelines run from the box bottom at 60 down to 130. The message runs at y 100, and its
// label is centred at (70 + 220) / 2 = 145 with its baseline 5 above the line.
TEST(SequenceSvg, WorkedExample) {
  std::string svg = render("A->>B: hi");
  EXPECT_EQ(testing::xml_error(svg), "");
  EXPECT_TRUE(has(svg, "viewBox=\"-20.0 -20 330 180\" width=\"330\" height=\"180\""));
  EXPECT_TRUE(has(svg, "<line class=\"seq-lifeline\" x1=\"70\" y1=\"60\" x2=\"70\" y2=\"130\" />"));
  EXPECT_TRUE(has(svg, "<line class=\"seq-lifeline\" x1=\"220\" y1=\"60\" x2=\"220\" y2=\"130\" />"));
  EXPECT_TRUE(has(svg,
                  "  <g class=\"seq-message\">\n"
                  "    <line x1=\"70\" y1=\"100\" x2=\"220\" y2=\"100\" marker-end=\"url(#seq-arrow)\" />\n"
                  "    <text x=\"145\" text-anchor=\"middle\" y=\"95\">hi</text>\n"
                  "  </g>\n"));
  EXPECT_TRUE(has(svg,
                  "  <g class=\"seq-participant\" data-participant-id=\"A\">\n"
                  "    <rect x=\"20\" y=\"20\" width=\"100\" height=\"40\" rx=\"5\" />\n"
                  "    <text x=\"70\" y=\"40\" text-anchor=\"middle\" dominant-baseline=\"central\">A</text>\n"
                  "  </g>\n"));
  // Participants are drawn last, on top of everything else.
  EXPECT_GT(svg.find("seq-participant\""), svg.find("seq-message\""));
  EXPECT_TRUE(has(svg, ".seq-lifeline { stroke: #9370DB; stroke-width: 1; stroke-dasharray: 5,5; }\n"));
}

TEST(SequenceSvg, ArrowKindsPickMarkerAndDash) {
  struct Case {
    const char* arrow;
    const char* marker;
    bool dashed;
  } cases[] = {
      {"->>", "seq-arrow", false},      {"-->>", "seq-arrow", true},
      {"->", "seq-arrow-open", false},  {"-->", "seq-arrow-open", true},
      {"-x", "seq-cross", false},       {"--x", "seq-cross", true},
      {"-)", "seq-async", false},       {"--)", "seq-async", true},
  };
  for (const auto& c : cases) {
    std::string svg = render(std::string("A") + c.arrow + "B: x");
    // A dashed arrow puts stroke-dasharray after marker-end, so one tail string pins both the
    // marker and the dash.
    std::string tail = std::string("marker-end=\"url(#") + c.marker + ")\"" +
                       (c.dashed ? " stroke-dasharray=\"5,5\" />" : " />");
    EXPECT_TRUE(has(svg, tail)) << c.arrow;
  }
  // A self-message is a loop path to the right of the lifeline.
  std::string self = render("participant A\nA-->>A: me");
  // The loop leaves the lifeline at 70, goes 20 right to 90 and 15 down to 115, then returns. Its
  // label is centred 5 right of the loop, at 95.
  EXPECT_TRUE(has(self, "<path d=\"M 70 100 L 90 100 L 90 115 L 70 115\" fill=\"none\" "
                        "marker-end=\"url(#seq-arrow)\" stroke-dasharray=\"5,5\" />"));
  EXPECT_TRUE(has(self, "<text x=\"95\" text-anchor=\"middle\" y=\"95\">me</text>"));
}

TEST(SequenceSvg, MultiLineLabelsAndNotes) {
  SequenceLayout layout;
  // A hand-built message from x 0 to x 200 at y 140. The note starts at 10,100 and is 120 wide and
  // 42 high.
  layout.messages.push_back({0, 200, 140, "one<br/>line two", "solid_arrow", false});
  layout.notes.push_back({10, 100, 120, 42, "a<br/>b"});
  std::string svg = render_layout(layout);
  // "<br/>" splits the label into tspans stepping 16 down. With one extra line the text starts at
  // 140 - 5 - 16 = 119, so the last line keeps its usual place.
  EXPECT_TRUE(has(svg,
                  "    <text x=\"100\" text-anchor=\"middle\" y=\"119\">\n"
                  "      <tspan x=\"100\" dy=\"0\">one</tspan>\n"
                  "      <tspan x=\"100\" dy=\"16\">line two</tspan>\n"
                  "    </text>\n"));
  // The note text is centred at 10 + 120/2 = 70. Its y of 113 is the centre 121 raised by half a
  // 16 px line step, because the note holds two lines.
  EXPECT_TRUE(has(svg, "<text text-anchor=\"middle\" x=\"70\" y=\"113\" dominant-baseline=\"central\">\n"));
  EXPECT_EQ(testing::xml_error(svg), "");
}

TEST(SequenceSvg, ActivationsFragmentsAndEscaping) {
  SequenceLayout layout;
  // The activation is centred at x 100, runs from 60 to 200 and is 10 wide at level 0, so its rect
  // starts at x 95 and is 140 high. The level-1 bar moves 3 right, to 98. It is drawn 5 high
  // although it spans only 2.
  layout.activations.push_back({100, 60, 200, 10, 0});
  layout.activations.push_back({100, 80, 82, 10, 1});
  // The tag box sits at the fragment's corner, 10,50, and is 34 by 20. The upper-cased tag is
  // drawn 5 in at x 15, and the bracketed guard at 10 + 34 + 5 = 49.
  layout.fragments.push_back({"alt", "ok", 10, 50, 300, 100});
  layout.participants.push_back({"A", "Tom & Jerry <3", false, 70, 20, 20, 100, 40});
  std::string svg = render_layout(layout);
  EXPECT_TRUE(has(svg, "<rect x=\"95\" y=\"60\" width=\"10\" height=\"140\" rx=\"2\" />"));
  EXPECT_TRUE(has(svg, "<rect x=\"98\" y=\"80\" width=\"10\" height=\"5\" rx=\"2\" />"));
  EXPECT_TRUE(has(svg,
                  "    <rect x=\"10\" y=\"50\" width=\"34\" height=\"20\" style=\"fill: #e8e8e8; stroke: none\" />\n"
                  "    <text x=\"15\" y=\"64\">ALT</text>\n"
                  "    <text x=\"49\" y=\"64\">[ok]</text>\n"));
  EXPECT_TRUE(has(svg, ">Tom &amp; Jerry &lt;3</text>"));
  EXPECT_EQ(testing::xml_error(svg), "");
}

TEST(SequenceSvg, ActorsAndThemes) {
  // An actor is drawn as a figure: a head of radius 10 over limb lines, with its name below at y
  // 78. The dark theme also colours the arrow marker and the actor text.
  std::string svg = render("actor U\nU->>U: x", &DARK_THEME);
  EXPECT_TRUE(has(svg, "style=\"background-color: #1f2020\""));
  EXPECT_TRUE(has(svg, "<circle cx=\"70\" cy=\"32\" r=\"10\" />"));
  EXPECT_TRUE(has(svg, "<line x1=\"70\" y1=\"57\" x2=\"58\" y2=\"65\" />"));
  EXPECT_TRUE(has(svg, "<text x=\"70\" y=\"78\" text-anchor=\"middle\" dominant-baseline=\"auto\">U</text>"));
  EXPECT_TRUE(has(svg, "<polygon points=\"0 0, 10 5, 0 10\" fill=\"#cccccc\" />"));
  EXPECT_TRUE(has(svg, ".seq-actor text { fill: #cccccc;"));
}

// Relative luminance of "#rrggbb".
double luminance(const std::string& hex) {
  // Reads two hex digits at offset at and linearises the channel, using a straight division below
  // 0.03928 and a power curve above it.
  auto channel = [&](std::size_t at) {
    double c = std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

double contrast(const std::string& a, const std::string& b) {
  // minmax of two values hands back references to them: keep them alive.
  const double first = luminance(a), second = luminance(b);
  const auto [dark, light] = std::minmax(first, second);
  // The ratio runs from 1 (same colour) to 21 (black on white).
  return (light + 0.05) / (dark + 0.05);
}

// The first "#rrggbb" after `anchor` in the document.
std::string colour_after(const std::string& svg, const std::string& anchor) {
  std::size_t at = svg.find(anchor);
  if (at == std::string::npos) return "";
  at = svg.find('#', at + anchor.size());
  // Returns the seven characters from the next '#', or an empty string when the anchor or a '#' is
  // missing. It assumes a six-digit hex colour follows.
  return at == std::string::npos ? "" : svg.substr(at, 7);
}

TEST(SequenceSvg, FragmentTagsReadInEveryTheme) {
  // The first match after height="20" is the tag box's fill colour. Checking both sizes first
  // makes sure both colours were found before their contrast is tested.
  for (const auto& [name, theme] : THEMES()) {
    std::string svg = render("loop every minute\nA->>B: ping\nend", theme);
    std::string text = colour_after(svg, ".seq-fragment text { fill: ");
    std::string box = colour_after(svg, "height=\"20\"");  // the tag box
    ASSERT_EQ(text.size(), 7u) << name;
    ASSERT_EQ(box.size(), 7u) << name;
    EXPECT_GE(contrast(text, box), 4.5) << name << ": tag text " << text << " on " << box;
    EXPECT_EQ(testing::xml_error(svg), "") << name;
  }
}

// What a fragment's top band shows (the tag and the guard) and what a
// message shows (its label and its arrowhead), as boxes read off the SVG.
struct SequenceBoxes {
  // Tag boxes and the texts drawn in each fragment's top band.
  std::vector<Box> guards;
  std::vector<Box> labels;
  std::vector<Box> arrowheads;
};

double number_attribute(const std::string& element, const std::string& name) {
  std::smatch m;
  // The leading space stops name "x" from matching inside "rx". The value is 0 when the attribute
  // is absent.
  std::regex pattern(" " + name + "=\"([-0-9.]+)\"");
  return std::regex_search(element, m, pattern) ? std::stod(m[1]) : 0.0;
}

SequenceBoxes sequence_boxes(const std::string& svg) {
  // The patterns are static, so they are compiled once. Each group body ends at its first closing
  // </g>.
  static const std::regex fragment(R"re(<g class="seq-fragment">([\s\S]*?)</g>)re");
  static const std::regex message(R"re(<g class="seq-message">([\s\S]*?)</g>)re");
  static const std::regex rect(R"re(<rect [^>]*height="20"[^>]*>)re");
  static const std::regex text(R"re(<text ([^>]*)>([^<]*)</text>)re");
  static const std::regex label(R"re(<text ([^>]*)>([\s\S]*?)</text>)re");
  static const std::regex tspan(R"re(<tspan[^>]*>([^<]*)</tspan>)re");
  static const std::regex line(R"re(<line [^>]*>)re");
  static const std::regex self_path(R"re(<path d="M [-0-9.]+ [-0-9.]+ L [-0-9.]+ [-0-9.]+ L [-0-9.]+ [-0-9.]+ L ([-0-9.]+) ([-0-9.]+)")re");
  SequenceBoxes out;
  const std::sregex_iterator end;
  for (std::sregex_iterator g(svg.begin(), svg.end(), fragment); g != end; ++g) {
    const std::string body = (*g)[1];
    std::smatch tag;
    // The first 20-high rect in a fragment is its tag box.
    if (std::regex_search(body, tag, rect)) {
      const std::string r = tag[0];
      out.guards.push_back({number_attribute(r, "x"), number_attribute(r, "y"), number_attribute(r, "width"), 20.0});
    }
    for (std::sregex_iterator t(body.begin(), body.end(), text); t != end; ++t) {
      // 11 px bold: a little wider than the measurer's regular face.
      double width = 1.15 * line_width((*t)[2].str(), 11.0);
      double baseline = number_attribute((*t)[1], "y");
      out.guards.push_back({number_attribute((*t)[1], "x"), baseline - 0.8 * 11.0, width, 11.0});
    }
  }
  for (std::sregex_iterator g(svg.begin(), svg.end(), message); g != end; ++g) {
    const std::string body = (*g)[1];
    std::smatch m;
    if (std::regex_search(body, m, line)) {
      const std::string l = m[0];
      double x1 = number_attribute(l, "x1"), x2 = number_attribute(l, "x2"), y = number_attribute(l, "y2");
      // The arrowhead is an 8 by 8 box that ends at x2, reaches back toward x1 and is centred on
      // the line. For example, 70 → 220 at y 100 gives x 212 to 220 and y 96 to 104.
      double back = x2 > x1 ? -8.0 : 8.0;
      out.arrowheads.push_back({std::min(x2, x2 + back), y - 4.0, 8.0, 8.0});
    } else if (std::regex_search(body, m, self_path)) {
      // For a self-message the box starts at the loop's last point and reaches right: 70,115 gives
      // x 70 to 78 and y 111 to 119.
      out.arrowheads.push_back({std::stod(m[1]), std::stod(m[2]) - 4.0, 8.0, 8.0});
    }
    if (std::regex_search(body, m, label)) {
      std::vector<std::string> lines;
      const std::string inner = m[2];
      for (std::sregex_iterator t(inner.begin(), inner.end(), tspan); t != end; ++t) lines.push_back((*t)[1]);
      // A label without tspans is one line of the text's own content.
      if (lines.empty()) lines.push_back(inner);
      double width = 0.0;
      for (const auto& piece : lines) width = std::max(width, line_width(piece, 12.0));
      double x = number_attribute(m[1], "x");
      double top = number_attribute(m[1], "y") - 12.0;
      // Worked box: one line at baseline 95 spans y 83 to 98 (12 + 3 high); each further line adds
      // 16. The box is centred on the text's x.
      double height = 12.0 + 16.0 * static_cast<double>(lines.size() - 1) + 3.0;
      out.labels.push_back({x - width / 2, top, width, height});
    }
  }
  return out;
}

// Apart by at least a couple of pixels: touching counts as covering.
bool apart(const Box& a, const Box& b) {
  constexpr double kGap = 2.0;
  // Growing a by 2 on every side before the overlap test means boxes closer than 2 px count as
  // touching.
  return !rects_overlap({a.x - kGap, a.y - kGap, a.width + 2 * kGap, a.height + 2 * kGap}, b);
}

TEST(SequenceSvg, FirstMessageOfAFragmentStartsBelowItsGuard) {
  // The bodies cover labelled and unlabelled messages, else and and branches, activations,
  // self-messages, nested fragments, a long guard and a three-line label.
  const char* cases[] = {
      "loop Every minute\nA->>B: ping\nB-->>A: pong\nend",
      "alt is ok\nB->>A: fine\nelse is not ok\nB->>A: bad\nend",
      "opt Extra long guard text that runs on\nA->>B: first<br/>second\nend",
      "loop\nB-)A\nend",
      "alt\nactivate B\nB->>A: after a mark\nelse x\nB-xA\nend",
      "loop outer\nopt inner guard\nA->>A: myself\nend\nend",
      "par first\nloop Every second\nB->>A: tick\nend\nand other\nA->>B: tock\nend",
      "critical Connect\nopt Retry on failure\nB--)A: retry\nend\nend",
      "break when broken\nloop Until done\nA-->>B: poll\nend\nend",
      "rect rgb(1, 2, 3)\nalt Left arrow guard\nB->>A: back<br/>and forth<br/>again\nend\nend",
  };
  for (const char* body : cases) {
    std::string svg = render(std::string("participant A\nparticipant B\n") + body);
    SequenceBoxes boxes = sequence_boxes(svg);
    // At least one guard must be found, or the checks below would pass with nothing to test.
    ASSERT_FALSE(boxes.guards.empty()) << body;
    // Every guard is checked against every label and arrowhead in the document, not only those
    // inside its own fragment.
    for (const Box& guard : boxes.guards) {
      for (const Box& label : boxes.labels) {
        EXPECT_TRUE(apart(guard, label)) << body << ": a label at y " << label.y << " on a guard at y " << guard.y;
      }
      for (const Box& head : boxes.arrowheads) {
        EXPECT_TRUE(apart(guard, head)) << body << ": an arrowhead at y " << head.y << " on a guard at y " << guard.y;
      }
    }
  }
}

}  // namespace
}  // namespace skedra
