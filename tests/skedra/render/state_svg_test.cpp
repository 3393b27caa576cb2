/*
 * Tests the state-diagram SVG renderer in two ways: `render` runs the whole parse, layout and
 * render path, while other tests give `render_state_svg` a hand-built `LayoutResult` so every
 * coordinate in the output can be worked out in advance. Checks are mostly substring searches
 * inside a group cut out by `group_from`. Regex helpers pull out edge paths, label boxes and plain
 * state boxes, and geometric checks keep labels clear of line starts, arrowheads, states and each
 * other. The helpers are plain functions of the SVG string; the only shared state is their
 * function-local static regexes.
 */
#include "skedra/render/state_svg.h"

#include <gtest/gtest.h>

#include "../picture_check.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <vector>

#include "../xml_check.h"
#include "skedra/layout/state_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/state_parser.h"
#include "skedra/render/edge_renderer.h"
#include "skedra/render/number_format.h"

namespace skedra {
namespace {

// Prepends the `stateDiagram-v2` header so each test writes only statements; an empty body gives a
// diagram with no states at all.
StateDiagram parse(const std::string& body) { return parse_state_diagram("stateDiagram-v2\n" + body); }

// Lays the diagram out with the default `TextMeasurer`'s measure function, then renders; a null
// theme is passed through as it is.
std::string render(const std::string& body, const Theme* theme = nullptr) {
  StateDiagram diagram = parse(body);
  return render_state_svg(diagram, layout_state_diagram(diagram, TextMeasurer().measure_fn()), theme);
}

// Returns the text from the first `start` up to, but not including, the next `</g>`, so a nested
// group would cut it short. When `</g>` is absent the oversized count makes `substr` run to the
// end. A missing start gives a marker string that holds none of the searched snippets, so the
// check fails and prints it.
std::string group_from(const std::string& svg, const std::string& start) {
  auto begin = svg.find(start);
  if (begin == std::string::npos) return "<missing " + start + ">";
  return svg.substr(begin, svg.find("</g>", begin) - begin);
}

// Resumes one character past each hit, so overlapping matches are counted: "aaa" holds "aa" twice.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Two states one above the other, with the layout's routes given.
LayoutResult two_states(std::vector<EdgeLayout> edges) {
  // Boxes are x, y, width, height with x, y the top-left corner, as the choice polygon test shows.
  // A spans 100..170 by 0..42 and B sits below it at 100..142, so routes from (135,42) to
  // (135,100) run from A's bottom centre to B's top centre.
  LayoutResult layout;
  layout.nodes.set("A", {100, 0, 70, 42});
  layout.nodes.set("B", {100, 100, 70, 42});
  layout.edges = std::move(edges);
  // The layout's size is the far corner of the boxes: 100 + 70 across and 100 + 42 down.
  layout.width = 170;
  layout.height = 142;
  layout.subgraphs.emplace();
  return layout;
}

TEST(StateSvg, EmptyDiagramIsDefsAndStyleOnly) {
  // With no states the 20 px margin on each side gives the 40 by 40 view box from -20.
  std::string svg = render("");
  EXPECT_TRUE(svg.starts_with(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-20 -20 40 40" width="40" height="40" style="background-color: white">)"));
  // Four marker definitions are written even when there is no edge to use them, but no groups are.
  EXPECT_EQ(count(svg, "<marker "), 4u);
  EXPECT_EQ(count(svg, "<g"), 0u);
  const std::string font = R"("trebuchet ms", verdana, arial, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji", "Twemoji Mozilla")";
  EXPECT_NE(svg.find("<style>.state rect, .state polygon, .state circle, .state line { fill: #ECECFF; stroke: #9370DB; stroke-width: 1; }\n"
                     ".state text { fill: #333333; font-family: " + font + "; font-size: 16px; }\n"
                     ".edge path { fill: none; stroke: #333333; stroke-width: 2; }\n"
                     ".edge text { fill: #333333; font-family: " + font + "; font-size: 12px; }\n"
                     ".composite rect { fill: #ffffde; stroke: #aaaa33; stroke-width: 1; opacity: 0.5; }\n"
                     ".composite text { fill: #333333; font-family: " + font + "; font-size: 12px; font-weight: bold; }\n"
                     ".note rect { fill: #ffa; stroke: #aa3; stroke-width: 1; }\n"
                     ".note text { fill: #333333; font-family: " + font + "; font-size: 12px; }\n</style>"),
            std::string::npos);
  // An empty string from `xml_error` means the output parsed as well-formed XML.
  EXPECT_EQ(testing::xml_error(svg), "");
}

TEST(StateSvg, ShapesByKind) {
  // Covers each kind: [*] as a start and as an end, a fork bar, a choice diamond and the plain
  // state A.
  std::string svg = render(
      "[*] --> A\nA --> [*]\nstate F <<fork>>\nA --> F\nstate C <<choice>>\nF --> C\nC --> A");
  EXPECT_EQ(testing::xml_error(svg), "");
  std::string start = group_from(svg, "<g class=\"state start\"");
  // The start is a filled circle of radius 10; the end is an unfilled ring of radius 10 around a
  // filled dot of radius 6.
  EXPECT_NE(start.find(R"(r="10" style="fill: black; stroke: black" />)"), std::string::npos) << start;
  std::string end = group_from(svg, "<g class=\"state end\"");
  EXPECT_NE(end.find(R"(r="10" style="fill: none; stroke: black; stroke-width: 2" />)"), std::string::npos) << end;
  EXPECT_NE(end.find(R"(r="6" style="fill: black; stroke: black" />)"), std::string::npos) << end;
  std::string bar = group_from(svg, "<g class=\"state fork-join\"");
  EXPECT_NE(bar.find(R"(width="80" height="8" rx="3" fill="black" stroke="black")"), std::string::npos) << bar;
  std::string choice = group_from(svg, "<g class=\"state choice\"");
  EXPECT_NE(choice.find("<polygon points=\""), std::string::npos) << choice;
  std::string a = group_from(svg, "<g class=\"state\" data-state-id=\"A\"");
  EXPECT_NE(a.find(R"(rx="10" ry="10" />)"), std::string::npos) << a;
  // Quotes in the theme's font family reach the attribute as `&quot;`.
  EXPECT_NE(a.find(R"(text-anchor="middle" dominant-baseline="central" font-family="&quot;trebuchet ms&quot;)"),
            std::string::npos) << a;
}

TEST(StateSvg, ChoicePolygonRunsTopRightBottomLeft) {
  StateDiagram diagram = parse("state C <<choice>>");
  LayoutResult layout;
  // Box at (10,20) sized 30 by 30: the top point is (10 + 15, 20) = (25,20), the right (40,35),
  // the bottom (25,50) and the left (10,35).
  layout.nodes.set("C", {10, 20, 30, 30});
  std::string svg = render_state_svg(diagram, layout);
  EXPECT_NE(svg.find(R"(<polygon points="25,20 40,35 25,50 10,35" />)"), std::string::npos);
}

TEST(StateSvg, OppositeTransitionsBowApartEachWithItsLabel) {
  StateDiagram diagram = parse("A --> B : go\nB --> A : back");
  // Both transitions get the same straight route at x 135 in opposite directions, so only the
  // renderer can tell them apart.
  std::string svg = render_state_svg(
      diagram, two_states({{{{135, 42}, {135, 100}}, "A", "B"}, {{{135, 100}, {135, 42}}, "B", "A"}}));
  std::string go = group_from(svg, R"(<g class="edge" data-edge-source="A" data-edge-target="B")");
  std::string back = group_from(svg, R"(<g class="edge" data-edge-source="B" data-edge-target="A")");
  EXPECT_NE(go.find(">go</text>"), std::string::npos);
  EXPECT_NE(back.find(">back</text>"), std::string::npos);
  // Two lines, bowed to either side of the common route, each label by its own.
  testing::Picture picture = testing::read_picture(svg);
  ASSERT_EQ(picture.lines.size(), 2u);
  double go_x = 0, back_x = 0;
  for (const auto& p : picture.lines[0].points) go_x = std::max(go_x, p.x);
  for (const auto& p : picture.lines[1].points) back_x = std::max(back_x, p.x);
  // Each line's largest x shows which side it bowed to; the two must differ by more than 16.
  EXPECT_GT(std::abs(go_x - back_x), 16.0);
  auto every_label = [](const testing::PictureText&) { return true; };
  std::vector<std::string> faults = testing::label_faults(picture, every_label);
  // The streamed message is only evaluated when the check fails, so `front()` is read only when
  // `faults` is not empty.
  EXPECT_TRUE(faults.empty()) << faults.front();
}

struct DrawnTransition {
  std::vector<Point> path;  // every coordinate pair of the path data, control points included
  std::optional<Box> label;
};

// For each edge group, collects every coordinate pair of the first path in order, skipping command
// letters, and the first rect as the label box. "M1,2 C3,4 5,6 7,8" gives four points. A group
// without a path yields an empty path.
std::vector<DrawnTransition> drawn_transitions(const std::string& svg) {
  // The lazy body stops at the first `</g>`, so the first path and rect searched are those of this
  // edge alone.
  static const std::regex group(R"re(<g class="edge"[^>]*>([\s\S]*?)</g>)re");
  static const std::regex path(R"re(<path d="([^"]*)")re");
  static const std::regex pair(R"re((-?[0-9.]+),(-?[0-9.]+))re");
  static const std::regex rect(R"re(<rect x="([-0-9.]+)" y="([-0-9.]+)" width="([0-9.]+)" height="([0-9.]+)")re");
  std::vector<DrawnTransition> drawn;
  for (std::sregex_iterator g(svg.begin(), svg.end(), group), end; g != end; ++g) {
    const std::string body = (*g)[1];
    DrawnTransition t;
    std::smatch m;
    if (std::regex_search(body, m, path)) {
      const std::string d = m[1];
      for (std::sregex_iterator q(d.begin(), d.end(), pair); q != end; ++q) {
        t.path.push_back({std::stod((*q)[1]), std::stod((*q)[2])});
      }
    }
    if (std::regex_search(body, m, rect)) {
      t.label = Box{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
    }
    drawn.push_back(std::move(t));
  }
  return drawn;
}

// Points on the border count as outside, so a label merely touching a line's end passes.
bool strictly_inside(const Box& box, Point p) {
  return p.x > box.x && p.x < box.x + box.width && p.y > box.y && p.y < box.y + box.height;
}

TEST(StateSvg, LabelsKeepClearOfEdgeEnds) {
  const char* cases[] = {
      "[*] --> Idle\nIdle --> Running : start\nRunning --> Idle : stop\nRunning --> Done : finish\nDone --> [*]",
      "A --> B : a rather long label here\nB --> C : go",
      "A --> B : x\nA --> C : y\nA --> D : z\nB --> D : w",
      "state Busy {\n[*] --> Work\nWork --> Rest : tired\n}\nIdle --> Busy : begin\nBusy --> Idle : done",
  };
  // Labels are compared with every transition's line, their own included.
  for (const char* body : cases) {
    std::vector<DrawnTransition> drawn = drawn_transitions(render(body));
    for (const auto& labelled : drawn) {
      if (!labelled.label) continue;
      const Box& label = *labelled.label;
      for (const auto& edge : drawn) {
        // At least two points are needed so that the last segment, read below, exists.
        ASSERT_GE(edge.path.size(), 2u) << body;
        EXPECT_FALSE(strictly_inside(label, edge.path.front())) << body << ": a label over a line's start";
        // The arrowhead runs 8 on from where the line stops.
        const Point& stop = edge.path.back();
        const Point& before = edge.path[edge.path.size() - 2];
        double length = std::hypot(stop.x - before.x, stop.y - before.y);
        // A zero-length last segment would divide by zero when taking the direction.
        ASSERT_GT(length, 0.0) << body;
        for (double along = 0.0; along <= 8.0; along += 2.0) {
          Point p{stop.x + (stop.x - before.x) / length * along, stop.y + (stop.y - before.y) / length * along};
          EXPECT_FALSE(strictly_inside(label, p)) << body << ": a label over an arrowhead at " << p.x << "," << p.y;
        }
      }
    }
  }
}

TEST(StateSvg, LabelOfATransitionIntoACompositeSitsOnTheCarriedEdge) {
  // C has two initial transitions, so the transition into C is drawn to the node `__fork_C`; the
  // label must travel with it.
  std::string svg = render("X --> C : enter\nstate C {\n[*] --> A\n[*] --> B\n}");
  std::string edge = group_from(svg, R"(<g class="edge" data-edge-source="X" data-edge-target="__fork_C")");
  EXPECT_NE(edge.find(">enter</text>"), std::string::npos) << edge;
  std::string box = group_from(svg, "<g class=\"composite\" data-state-id=\"C\"");
  EXPECT_NE(box.find(R"(rx="10" ry="10" />)"), std::string::npos);
  EXPECT_NE(box.find(">C</text>"), std::string::npos);
}

TEST(StateSvg, UserTextIsEscapedAndNeverRounded) {
  // The custom font family has quotes that must be escaped in attributes.
  Theme theme{.font_family = "\"My Font\", serif"};
  std::string svg = render("A : R&D <1>\nA --> B : 3.14159 & more\nnote right of B : pi is 3.14159", &theme);
  EXPECT_EQ(testing::xml_error(svg), "");
  EXPECT_NE(svg.find(">R&amp;D &lt;1&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">3.14159 &amp; more</text>"), std::string::npos);
  EXPECT_NE(svg.find(">pi is 3.14159</text>"), std::string::npos);
  EXPECT_NE(svg.find(R"(font-family="&quot;My Font&quot;, serif")"), std::string::npos);
  // Geometry is rounded to two decimals; the only long decimals left are the user's.
  EXPECT_EQ(count(svg, "3.14159"), 2u);
  std::string without = svg;
  // The search starts over after each erase, because erasing shifts what follows; 7 is the length
  // of "3.14159".
  for (auto at = without.find("3.14159"); at != std::string::npos; at = without.find("3.14159")) {
    without.erase(at, 7);
  }
  EXPECT_FALSE(has_long_decimals(without));
}

TEST(StateSvg, NotesBesideTheirStatesInsideTheViewBox) {
  StateDiagram diagram = parse("A --> B\nnote left of A : hi\nnote right of B : a longer note text");
  std::string svg = render_state_svg(diagram, two_states({{{{135, 42}, {135, 100}}, "A", "B"}}));
  // 60 x 30 at x 100 - 60 - 15 = 25; the right one is 8 px per character.
  EXPECT_NE(svg.find(R"(<rect x="25" y="6" width="60" height="30" rx="3" />)"), std::string::npos);
  EXPECT_NE(svg.find(R"(<text x="55" y="21" text-anchor="middle" dominant-baseline="central")"),
            std::string::npos);
  // The right note starts 15 past B's right edge, 170 + 15 = 185, and "a longer note text" is 18
  // characters, 18 × 8 = 144 wide.
  EXPECT_NE(svg.find(R"(<rect x="185" y="106" width="144" height="30" rx="3" />)"), std::string::npos);
  // The view box reaches 20 past the right note's end (329).
  EXPECT_NE(svg.find(R"(viewBox="-20 -20 369 182" width="369" height="182")"), std::string::npos);

  StateDiagram left_of_edge = parse("A --> B\nnote left of B : far out on the left");
  LayoutResult layout = two_states({{{{135, 42}, {135, 100}}, "A", "B"}});
  // B moves to x 0, so its left note ends up at negative x and the view box has to start further
  // left.
  layout.nodes.set("B", {0, 100, 70, 42});
  svg = render_state_svg(left_of_edge, layout);
  // 19 characters: 152 wide, from -167.
  EXPECT_NE(svg.find(R"(viewBox="-187 -20 377 182" width="377" height="182")"), std::string::npos);
}

TEST(StateSvg, LongAndBrokenLabelsAreWrittenOnSeveralLines) {
  // A breaks at the explicit `<br/>` into exactly two lines; B's label only wraps because of its
  // length.
  std::string svg = render("A : first<br/>second\nB : a label that is much too long to stay on one line");
  std::string a = group_from(svg, "<g class=\"state\" data-state-id=\"A\"");
  EXPECT_EQ(count(a, "<tspan"), 2u) << a;
  std::string b = group_from(svg, "<g class=\"state\" data-state-id=\"B\"");
  EXPECT_GE(count(b, "<tspan"), 2u) << b;
}

// Every transition label as drawn, in document order: its box and text.
std::vector<std::pair<std::string, Box>> drawn_labels(const std::string& svg) {
  static const std::regex label(
      R"re(<rect x="([-0-9.]+)" y="([-0-9.]+)" width="([0-9.]+)" height="([0-9.]+)" fill="[^"]*" stroke="none" />\s*<text[^>]*>([^<]*)</text>)re");
  std::vector<std::pair<std::string, Box>> labels;
  for (std::sregex_iterator l(svg.begin(), svg.end(), label), end; l != end; ++l) {
    labels.push_back({(*l)[5], {std::stod((*l)[1]), std::stod((*l)[2]), std::stod((*l)[3]), std::stod((*l)[4])}});
  }
  return labels;
}

// Takes the first rect after a group whose class is exactly "state", so start, end, fork, choice
// and composite groups are left out.
std::vector<Box> state_boxes(const std::string& svg) {
  static const std::regex box(
      R"re(<g class="state"[^>]*>\s*<rect x="([-0-9.]+)" y="([-0-9.]+)" width="([0-9.]+)" height="([0-9.]+)")re");
  std::vector<Box> boxes;
  for (std::sregex_iterator b(svg.begin(), svg.end(), box), end; b != end; ++b) {
    boxes.push_back({std::stod((*b)[1]), std::stod((*b)[2]), std::stod((*b)[3]), std::stod((*b)[4])});
  }
  return boxes;
}

bool touching(const Box& a, const Box& b) {
  // Grows `a` by 2 on every side, so boxes closer than 2 apart count as touching.
  constexpr double kGap = 2.0;
  return rects_overlap({a.x - kGap, a.y - kGap, a.width + 2 * kGap, a.height + 2 * kGap}, b);
}

TEST(StateSvg, TransitionsBetweenTheSameStatesShowEveryLabelByItsOwnLine) {
  struct Case {
    const char* body;
    // The sum of all stack sizes is how many labels must be drawn.
    std::vector<std::vector<std::string>> stacks;  // labels of transitions between the same two states
    // The number of lines expected in the picture, counting unlabelled transitions such as those
    // from [*].
    std::size_t lines;
  } cases[] = {
      {"Idle --> Busy : start\nIdle --> Busy : resume", {{"start", "resume"}}, 2},
      {"Off --> On : power\nOff --> On : wake\nOff --> On : remote\nOn --> Off : sleep",
       {{"power", "wake", "remote"}, {"sleep"}}, 4},
      {"[*] --> Waiting\nWaiting --> Waiting : poll\nWaiting --> Waiting : retry\nWaiting --> Served : answer",
       {{"poll", "retry"}, {"answer"}}, 4},
      {"state Work {\n[*] --> Typing\n}\nIdle --> Work : begin\nIdle --> Work : continue", {{"begin", "continue"}}, 3},
      {"A --> B : one\nB --> C : two\nC --> A : three\nC --> A : again", {{"one"}, {"two"}, {"three", "again"}}, 4},
  };
  for (const auto& c : cases) {
    std::string svg = render(c.body);
    auto labels = drawn_labels(svg);
    std::size_t expected = 0;
    for (const auto& stack : c.stacks) expected += stack.size();
    ASSERT_EQ(labels.size(), expected) << c.body;
    for (const auto& stack : c.stacks) {
      for (const auto& text : stack) {
        // Drawn labels are still escaped, so only plain texts can be compared directly like this.
        auto found = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.first == text; });
        ASSERT_NE(found, labels.end()) << c.body << ": \"" << text << "\" is not drawn";
      }
    }
    // Each transition has a line of its own.
    EXPECT_EQ(testing::read_picture(svg).lines.size(), c.lines) << c.body;
    std::vector<Box> states = state_boxes(svg);
    std::vector<DrawnTransition> edges = drawn_transitions(svg);
    // Each pair of labels is checked once, taking j above i.
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const auto& [text, box] = labels[i];
      for (std::size_t j = i + 1; j < labels.size(); ++j) {
        EXPECT_FALSE(touching(box, labels[j].second)) << c.body << ": \"" << text << "\" on \"" << labels[j].first << "\"";
      }
      for (const Box& state : states) EXPECT_FALSE(touching(box, state)) << c.body << ": \"" << text << "\" on a state";
      for (const auto& edge : edges) {
        const Point& stop = edge.path.back();
        const Point& before = edge.path[edge.path.size() - 2];
        double length = std::hypot(stop.x - before.x, stop.y - before.y);
        // Unlike the earlier test, a zero-length last segment is skipped here instead of failing.
        if (length == 0.0) continue;
        for (double along = 0.0; along <= 8.0; along += 2.0) {
          Point p{stop.x + (stop.x - before.x) / length * along, stop.y + (stop.y - before.y) / length * along};
          EXPECT_FALSE(strictly_inside(box, p)) << c.body << ": \"" << text << "\" over an arrowhead";
        }
      }
    }
  }
}

}  // namespace
}  // namespace skedra
