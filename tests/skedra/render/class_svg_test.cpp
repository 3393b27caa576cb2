/*
 * Checks the class-diagram SVG renderer end to end: class text is parsed, laid out with the
 * default text measurer and rendered, or a hand-made layout is rendered directly. Some tests
 * compare exact SVG text; the geometric ones scrape the SVG back with regular expressions into
 * routes, texts and class boxes. They then measure those boxes and ask whether labels stay clear
 * of other labels, multiplicities, class boxes, line starts and arrowheads, and whether routes
 * avoid boxes they do not join. `drawn_edges` and `class_boxes` feed `text_box`,
 * `arrowhead_points`, `apart`, `inside` and `crosses`, which decide each assertion.
 */
#include "skedra/render/class_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <vector>

#include "../xml_check.h"
#include "skedra/layout/class_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/class_parser.h"
#include "skedra/render/edge_renderer.h"

namespace skedra {
namespace {

// Prepends the `classDiagram` header so that cases hold only the body. With a null theme the
// renderer's own colours apply, as the expected text of the empty diagram shows.
std::string render(const std::string& body, const Theme* theme = nullptr) {
  ClassDiagram diagram = parse_class_diagram("classDiagram\n" + body);
  return render_class_diagram(diagram, layout_class_diagram(diagram, TextMeasurer().measure_fn()),
                              theme);
}

// The part of `svg` from the element that starts with `start` to the end of
// its group.
std::string group_from(const std::string& svg, const std::string& start) {
  // A missing element yields a readable placeholder, so EXPECT_EQ fails with a message instead of
  // `substr` throwing on npos.
  auto begin = svg.find(start);
  if (begin == std::string::npos) return "<missing " + start + ">";
  // The slice stops before "</g>", which is why the expected groups end with the indentation of
  // the closing tag. If no "</g>" follows, the length is huge and `substr` takes the rest of the
  // string.
  return svg.substr(begin, svg.find("</g>", begin) - begin);
}

// A 0 x 0 layout plus the 20 px margin on each side gives the 40 x 40 viewBox at -20,-20. All six
// markers are defined even though no edge uses them.
TEST(ClassSvg, EmptyDiagramIsDefsAndStyleOnly) {
  EXPECT_EQ(render(""),
            R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-20 -20 40 40" width="40" height="40" style="background-color: white">
  <defs>
    <marker id="inherit-arrow" viewBox="0 0 10 10" markerWidth="10" markerHeight="10" refX="10" refY="5" orient="auto" markerUnits="userSpaceOnUse">
      <path d="M0,0 L10,5 L0,10 Z" fill="white" stroke="#333333" stroke-width="1" />
    </marker>
    <marker id="composition-arrow" viewBox="0 0 16 10" markerWidth="16" markerHeight="10" refX="16" refY="5" orient="auto" markerUnits="userSpaceOnUse">
      <path d="M0,5 L8,0 L16,5 L8,10 Z" fill="#333333" stroke="#333333" stroke-width="1" />
    </marker>
    <marker id="aggregation-arrow" viewBox="0 0 16 10" markerWidth="16" markerHeight="10" refX="16" refY="5" orient="auto" markerUnits="userSpaceOnUse">
      <path d="M0,5 L8,0 L16,5 L8,10 Z" fill="white" stroke="#333333" stroke-width="1" />
    </marker>
    <marker id="association-arrow" viewBox="0 0 10 7" markerWidth="10" markerHeight="7" refX="10" refY="3.5" orient="auto" markerUnits="userSpaceOnUse">
      <path d="M0,0 L10,3.5 L0,7" fill="none" stroke="#333333" stroke-width="1.5" />
    </marker>
    <marker id="dependency-arrow" viewBox="0 0 10 7" markerWidth="10" markerHeight="7" refX="10" refY="3.5" orient="auto" markerUnits="userSpaceOnUse">
      <path d="M0,0 L10,3.5 L0,7" fill="none" stroke="#333333" stroke-width="1.5" />
    </marker>
    <marker id="realization-arrow" viewBox="0 0 10 10" markerWidth="10" markerHeight="10" refX="10" refY="5" orient="auto" markerUnits="userSpaceOnUse">
      <path d="M0,0 L10,5 L0,10 Z" fill="white" stroke="#333333" stroke-width="1" />
    </marker>
  </defs>
  <style>.class-node rect { fill: #ECECFF; stroke: #9370DB; stroke-width: 1; }
.class-node text { fill: #333333; font-family: "trebuchet ms", verdana, arial, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji", "Twemoji Mozilla"; }
.class-node line { stroke: #9370DB; }
.class-edge path { fill: none; stroke: #333333; stroke-width: 2; }
.class-edge text { fill: #333333; font-family: "trebuchet ms", verdana, arial, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji", "Twemoji Mozilla"; }
</style>
</svg>)~");
}

// Only the font family is set; the other theme fields keep their defaults. The rows are 20 px
// apart after a 46 px header, giving 86. The field is drawn before the method although written
// after it, and "&" and "<<" come out escaped.
TEST(ClassSvg, CompartmentsOfAClassBox) {
  Theme theme{.font_family = "Mono"};
  std::string svg = render("class Shape {\n<<interface>>\n+area() double\n-name: String & co\n}", &theme);
  EXPECT_EQ(testing::xml_error(svg), "");
  // The field text is the widest: 18 characters of 8 px and 10 px either side.
  EXPECT_EQ(group_from(svg, "<g class=\"class-node\""),
            R"~(<g class="class-node" data-node-id="Shape">
    <rect x="0.0" y="0.0" width="164.0" height="86.0" fill="#ECECFF" stroke="#9370DB" stroke-width="1" />
    <text x="82.0" y="14.0" text-anchor="middle" font-family="Mono" font-size="12.0px" font-style="italic" fill="#333333">&lt;&lt;interface&gt;&gt;</text>
    <text x="82.0" y="36.0" text-anchor="middle" font-family="Mono" font-size="14.0px" font-weight="bold" fill="#333333">Shape</text>
    <line x1="0.0" y1="46.0" x2="164.0" y2="46.0" stroke="#9370DB" stroke-width="1" />
    <text x="10.0" y="56.0" dominant-baseline="central" font-family="Mono" font-size="12.0px" fill="#333333">-name: String &amp; co</text>
    <line x1="0.0" y1="66.0" x2="164.0" y2="66.0" stroke="#9370DB" stroke-width="1" />
    <text x="10.0" y="76.0" dominant-baseline="central" font-family="Mono" font-size="12.0px" fill="#333333">+area() double</text>
  )~");
}

// A class with no members still gets both compartments: a 30 px header and two empty 20 px
// compartments, so the dividers are at 30 and 50 and the height is 70. Quotes in the default font
// list are escaped inside the attribute.
TEST(ClassSvg, EmptyClassHasBothDividers) {
  std::string svg = render("class A");
  EXPECT_NE(svg.find(R"~(height="70.0")~"), std::string::npos);
  EXPECT_NE(svg.find(R"~(y1="30.0")~"), std::string::npos);
  EXPECT_NE(svg.find(R"~(y1="50.0")~"), std::string::npos);
  EXPECT_NE(svg.find("font-family=\"&quot;trebuchet ms&quot;, verdana"), std::string::npos);
}

// Builds classes A and B with a single relation, bypassing the parser so that the relation's
// fields are exactly those given.
ClassDiagram two_classes(ClassRelation relation) {
  return {{{"A", "A", std::nullopt, {}}, {"B", "B", std::nullopt, {}}}, {std::move(relation)}};
}

// A fixed layout lets the tests predict exact coordinates: the route runs from A's bottom edge (y
// 100) to B's top edge (y 200). The end point's x of 100.125 makes the two ends differ, so the
// tests can see which way the path was written out.
LayoutResult vertical_route(const std::string& source, const std::string& target) {
  LayoutResult layout;
  layout.nodes.set("A", {50, 30, 100, 70});
  layout.nodes.set("B", {50, 200, 100, 70});
  layout.edges.push_back({{{100, 100}, {100, 150}, {100.125, 200}}, source, target});
  layout.width = 200;
  layout.height = 270;
  return layout;
}

// Source A, target B, a dependency labelled "uses" with multiplicities "1" and "0..*", so one
// group shows the dashed stroke, the marker and all three texts.
TEST(ClassSvg, RelationGroupPiecesInOrder) {
  ClassDiagram diagram =
      two_classes({"A", "B", RelationType::DEPENDENCY, "uses", "1", "0..*"});
  std::string svg = render_class_diagram(diagram, vertical_route("A", "B"));
  // Cardinalities sit 15 along the line and 12 to its side, the wide "0..*"
  // two more, clear of the line; the label, which has no background, beside
  // the line rather than on it (the line would strike it through), clear of
  // the "1".
  EXPECT_EQ(group_from(svg, "<g class=\"class-edge\""),
            R"~(<g class="class-edge" data-edge-source="A" data-edge-target="B">
    <path d="M100.0,100.0 L100.0,150.0 L100.125,200.0" fill="none" stroke="#333333" stroke-width="2" stroke-dasharray="5,5" marker-end="url(#dependency-arrow)" />
    <text x="88.0" y="115.0" text-anchor="middle" font-family="&quot;trebuchet ms&quot;, verdana, arial, sans-serif, &quot;Apple Color Emoji&quot;, &quot;Segoe UI Emoji&quot;, &quot;Noto Color Emoji&quot;, &quot;Twemoji Mozilla&quot;" font-size="12.0px" fill="#333333">1</text>
    <text x="114.09" y="184.97" text-anchor="middle" font-family="&quot;trebuchet ms&quot;, verdana, arial, sans-serif, &quot;Apple Color Emoji&quot;, &quot;Segoe UI Emoji&quot;, &quot;Noto Color Emoji&quot;, &quot;Twemoji Mozilla&quot;" font-size="12.0px" fill="#333333">0..*</text>
    <text x="116.41" y="153.56" text-anchor="middle" font-family="&quot;trebuchet ms&quot;, verdana, arial, sans-serif, &quot;Apple Color Emoji&quot;, &quot;Segoe UI Emoji&quot;, &quot;Noto Color Emoji&quot;, &quot;Twemoji Mozilla&quot;" font-size="12.0px" fill="#333333">uses</text>
  )~");
  // Edges are written before nodes, so class boxes paint over the ends of the lines.
  EXPECT_LT(svg.find("<g class=\"class-edge\""), svg.find("<g class=\"class-node\""));
}

// The layout's route may name the classes in either order. The expected paths show that
// inheritance and realization are written ending at A, while association and composition are
// written ending at B. A route to an unknown class "C" matches nothing.
TEST(ClassSvg, RoutesAreMatchedInEitherDirection) {
  struct Case {
    RelationType type;
    const char* layout_source;
    const char* layout_target;
    const char* path;
  } cases[] = {
      {RelationType::INHERITANCE, "B", "A", "M100.125,200.0 L100.0,150.0 L100.0,100.0"},
      {RelationType::REALIZATION, "B", "A", "M100.125,200.0 L100.0,150.0 L100.0,100.0"},
      {RelationType::ASSOCIATION, "B", "A", "M100.0,100.0 L100.0,150.0 L100.125,200.0"},
      {RelationType::COMPOSITION, "A", "B", "M100.0,100.0 L100.0,150.0 L100.125,200.0"},
      {RelationType::COMPOSITION, "A", "C", nullptr},
  };
  for (const auto& c : cases) {
    std::string svg = render_class_diagram(two_classes({"A", "B", c.type}),
                                           vertical_route(c.layout_source, c.layout_target));
    if (c.path == nullptr) {
      // The absence of any "class-edge" group shows that an unmatched route is dropped rather than
      // drawn.
      EXPECT_EQ(svg.find("class-edge\""), std::string::npos);
    } else {
      EXPECT_NE(svg.find(std::string("d=\"") + c.path + "\""), std::string::npos) << c.path;
    }
  }
}

// A relation group as drawn: its route's points and its texts.
struct DrawnText {
  double x = 0.0;
  // The text element's y attribute, used as the baseline.
  double baseline = 0.0;
  std::string text;
};
struct DrawnEdge {
  std::vector<Point> points;
  std::string marker;
  std::vector<DrawnText> texts;  // source multiplicity, target multiplicity, label, when present
};

std::vector<DrawnEdge> drawn_edges(const std::string& svg) {
  // The lazy body stops at the first "</g>". Paths are only recognised when they carry a
  // marker-end, and the point pattern takes every x,y pair in `d`, ignoring the M and L commands.
  static const std::regex group(R"re(<g class="class-edge"[^>]*>([\s\S]*?)</g>)re");
  static const std::regex path(R"re(<path d="([^"]*)"[^>]*marker-end="url\(#([a-z-]+)\)")re");
  static const std::regex point(R"re((-?[0-9.]+),(-?[0-9.]+))re");
  static const std::regex text(R"re(<text x="([-0-9.]+)" y="([-0-9.]+)"[^>]*>([^<]*)</text>)re");
  std::vector<DrawnEdge> edges;
  for (std::sregex_iterator g(svg.begin(), svg.end(), group), end; g != end; ++g) {
    const std::string body = (*g)[1];
    DrawnEdge edge;
    std::smatch p;
    if (std::regex_search(body, p, path)) {
      const std::string d = p[1];
      // A default-constructed sregex_iterator is the end iterator for any regex, so the outer
      // `end` serves here too.
      for (std::sregex_iterator q(d.begin(), d.end(), point); q != end; ++q) {
        edge.points.push_back({std::stod((*q)[1]), std::stod((*q)[2])});
      }
      edge.marker = p[2];
    }
    for (std::sregex_iterator t(body.begin(), body.end(), text); t != end; ++t) {
      // Text content is kept as written in the SVG, entities still escaped.
      edge.texts.push_back({std::stod((*t)[1]), std::stod((*t)[2]), (*t)[3]});
    }
    edges.push_back(std::move(edge));
  }
  return edges;
}

// A 12 px text anchored in its middle: cap height above the baseline,
// descenders below, as wide as the renderer's measurer says.
Box text_box(const DrawnText& t) {
  // The cap height is taken as 0.8 of the 12 px size, so 9.6 lies above the baseline and 2.4 below
  // it. For example, a text at x 100 with a measured width of 20 spans x 90 to 110.
  double width = line_width(t.text, 12.0);
  return {t.x - width / 2, t.baseline - 9.6, width, 12.0};
}

bool inside(const Box& box, Point p) {
  // The comparisons are strict, so a point lying on a box's border is not inside it.
  return p.x > box.x && p.x < box.x + box.width && p.y > box.y && p.y < box.y + box.height;
}

// Points along the marker at the route's target end: from its tip back as
// long as the marker is.
std::vector<Point> arrowhead_points(const DrawnEdge& edge) {
  // Needs at least two points. The last segment gives the direction back from the tip.
  const Point& tip = edge.points.back();
  const Point& before = edge.points[edge.points.size() - 2];
  double length = std::hypot(before.x - tip.x, before.y - tip.y);
  // These lengths match the markerWidth of the markers in defs: 16 for the diamonds, 10 for the
  // others.
  double head = edge.marker == "composition-arrow" || edge.marker == "aggregation-arrow" ? 16.0 : 10.0;
  std::vector<Point> points;
  // Samples every 2 px, tip included. In `vertical_route` that gives 6 points from (100.125,200)
  // back up the line, or 9 for a 16 px diamond.
  for (double along = 0.0; along <= head; along += 2.0) {
    points.push_back({tip.x + (before.x - tip.x) / length * along, tip.y + (before.y - tip.y) / length * along});
  }
  return points;
}

// Labels are checked against multiplicities, each route's first point and its arrowhead samples.
// Here they are not checked against each other or against class boxes.
TEST(ClassSvg, RelationLabelsKeepClearOfLineEndsAndMultiplicities) {
  const char* cases[] = {
      "Customer \"1\" --> \"*\" Order : holds\nOrder \"1\" *-- \"1..*\" LineItem : contains\n"
      "Animal <|-- Duck : is",
      "A \"0..*\" --> \"1..*\" B : is responsible for",
      "A \"1\" o-- \"many\" B : aggregates",
      "Hub \"1\" <-- \"*\" A : feeds\nHub \"1\" <-- \"*\" B : feeds\nHub <-- C : x\nHub <|-- D : is a",
      "Shape <|.. Circle : realizes\nCircle ..> Canvas : draws on\nCanvas --> Shape",
  };
  for (const char* body : cases) {
    std::vector<DrawnEdge> edges = drawn_edges(render(body));
    ASSERT_FALSE(edges.empty()) << body;
    std::vector<Box> multiplicities;
    std::vector<std::pair<std::string, Box>> labels;
    for (const auto& edge : edges) {
      ASSERT_GE(edge.points.size(), 2u) << body;
      for (std::size_t i = 0; i < edge.texts.size(); ++i) {
        // Appending a newline lets the last relation's label match ": label\n" like the others.
        // Every other text counts as a multiplicity.
        bool is_label = (std::string(body) + "\n").find(": " + edge.texts[i].text + "\n") != std::string::npos;
        if (is_label) labels.push_back({edge.texts[i].text, text_box(edge.texts[i])});
        else multiplicities.push_back(text_box(edge.texts[i]));
      }
    }
    for (const auto& [label, box] : labels) {
      for (const auto& m : multiplicities) {
        EXPECT_FALSE(rects_overlap(box, m)) << body << ": \"" << label << "\" over a multiplicity";
      }
      for (const auto& edge : edges) {
        EXPECT_FALSE(inside(box, edge.points.front())) << body << ": \"" << label << "\" over a line's start";
        for (Point p : arrowhead_points(edge)) {
          EXPECT_FALSE(inside(box, p)) << body << ": \"" << label << "\" over an arrowhead at " << p.x << ","
                                       << p.y;
        }
      }
    }
  }
}

// The class boxes as drawn, by id.
std::map<std::string, Box> class_boxes(const std::string& svg) {
  // Takes the first rect after each node group's opening tag. A repeated id would overwrite the
  // earlier box.
  static const std::regex box(
      R"re(<g class="class-node" data-node-id="([^"]*)">\s*<rect x="([-0-9.]+)" y="([-0-9.]+)" width="([-0-9.]+)" height="([-0-9.]+)")re");
  std::map<std::string, Box> boxes;
  for (std::sregex_iterator b(svg.begin(), svg.end(), box), end; b != end; ++b) {
    boxes[(*b)[1]] = {std::stod((*b)[2]), std::stod((*b)[3]), std::stod((*b)[4]), std::stod((*b)[5])};
  }
  return boxes;
}

// Boxes closer than `gap` count as touching.
bool apart(const Box& a, const Box& b, double gap) {
  // Grows `a` by `gap` on every side before the overlap test. For example, with a spanning x 0 to
  // 10 and a gap of 2, the grown box spans -2 to 12, so b may start at 12 but not at 11.9, since
  // touching is not overlap.
  return !rects_overlap({a.x - gap, a.y - gap, a.width + 2 * gap, a.height + 2 * gap}, b);
}

// Unlike the test above, this also checks labels pairwise and against every class box, including
// the boxes of the labelled relation's own ends.
TEST(ClassSvg, EveryRelationLabelIsDrawnApartFromLabelsMultiplicitiesBoxesAndArrowheads) {
  struct Case {
    const char* body;
    std::vector<std::string> labels;  // as written, each relation's label
  } cases[] = {
      {"A --> B : uses\nA --> B : owns", {"uses", "owns"}},
      {"Shop \"1\" --> \"*\" Item : stocks\nShop --> Item : sells\nShop ..> Item : orders",
       {"stocks", "sells", "orders"}},
      {"Base <|-- Derived : extends\nBase --> Derived : creates\nDerived --> Base : calls",
       {"extends", "creates", "calls"}},
      {"Order \"1\" --> \"*\" Item : holds\nOrder \"1\" --> \"1..*\" Line : has", {"holds", "has"}},
      {"Node --> Node : next\nNode --> Node : previous", {"next", "previous"}},
      {"Tree \"1\" o-- \"0..*\" Tree : children\nTree --> Tree : parent\nTree ..> Tree : visits",
       {"children", "parent", "visits"}},
      {"C0 --> C1 : first\nC1 --> C2 : second\nC2 --> C0 : back to the start",
       {"first", "second", "back to the start"}},
      {"P --> Q : a\nQ --> R : b\nR --> S : c\nS --> P : d\nP --> R : e\nQ --> S : f",
       {"a", "b", "c", "d", "e", "f"}},
      {"Wide_Class_Name_Number_One \"1\" *-- \"many\" Narrow : keeps\n"
       "Wide_Class_Name_Number_One --> Narrow : watches\nWide_Class_Name_Number_One --> Narrow : logs",
       {"keeps", "watches", "logs"}},
  };
  for (const auto& c : cases) {
    std::string svg = render(c.body);
    std::vector<DrawnEdge> edges = drawn_edges(svg);
    std::map<std::string, Box> boxes = class_boxes(svg);
    std::vector<std::pair<std::string, Box>> labels;
    std::vector<Box> multiplicities;
    for (const auto& edge : edges) {
      for (const auto& text : edge.texts) {
        // A text counts as a label only if it equals one of the case's labels exactly.
        bool is_label = std::find(c.labels.begin(), c.labels.end(), text.text) != c.labels.end();
        if (is_label) labels.emplace_back(text.text, text_box(text));
        else multiplicities.push_back(text_box(text));
      }
    }
    // Each listed label must be drawn exactly once, so a dropped or duplicated label fails here
    // before the distance checks.
    ASSERT_EQ(labels.size(), c.labels.size()) << c.body;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const auto& [label, box] = labels[i];
      // Starting at i + 1 checks each pair of labels once.
      for (std::size_t j = i + 1; j < labels.size(); ++j) {
        EXPECT_TRUE(apart(box, labels[j].second, 2.0)) << c.body << ": \"" << label << "\" on \"" << labels[j].first << "\"";
      }
      // A few pixels beyond the measured widths: the chat's face is wider.
      for (const auto& m : multiplicities) EXPECT_TRUE(apart(box, m, 4.0)) << c.body << ": \"" << label << "\" on a multiplicity";
      for (const auto& [id, node] : boxes) EXPECT_TRUE(apart(box, node, 2.0)) << c.body << ": \"" << label << "\" on " << id;
      for (const auto& edge : edges) {
        for (Point p : arrowhead_points(edge)) {
          EXPECT_FALSE(inside(box, p)) << c.body << ": \"" << label << "\" over an arrowhead at " << p.x << "," << p.y;
        }
      }
    }
  }
}

// Whether the segment from a to b passes through the inside of the box.
bool crosses(Point a, Point b, const Box& box) {
  // Shrinking the box by half a pixel on each side lets routes that end on or run along a border
  // pass, so only the interior counts. For example, a box at 0,0 of 100 x 70 is tested as 0.5,0.5
  // of 99 x 69.
  constexpr double kInset = 0.5;
  return segment_meets_box(a, b, {box.x + kInset, box.y + kInset, box.width - 2 * kInset, box.height - 2 * kInset});
}

TEST(ClassSvg, LinesGoRoundTheBoxesTheyDoNotJoin) {
  const char* cases[] = {
      "C0 --> C1\nC1 --> C2\nC2 --> C0",
      "Start --> Middle\nMiddle --> End\nEnd --> Start",
      "A --> B\nB --> C\nC --> D\nD --> A",
      "W <|-- X\nX <|-- Y\nY <|-- W",
      "A_Rather_Long_Class_Name --> B\nB --> C\nC ..> A_Rather_Long_Class_Name",
      "R0 --> R1\nR1 --> R2\nR2 --> R3\nR3 --> R1\nR3 --> R0",
  };
  // Both this pattern and `drawn_edges` walk the groups in document order, so index e pairs an
  // edge with its source and target.
  static const std::regex group(R"re(<g class="class-edge" data-edge-source="([^"]*)" data-edge-target="([^"]*)">)re");
  for (const char* body : cases) {
    std::string svg = render(body);
    std::map<std::string, Box> boxes = class_boxes(svg);
    std::vector<DrawnEdge> edges = drawn_edges(svg);
    std::vector<std::pair<std::string, std::string>> ends;
    for (std::sregex_iterator g(svg.begin(), svg.end(), group), end; g != end; ++g) ends.emplace_back((*g)[1], (*g)[2]);
    // If a group lacked a marker path, the counts would still match but the pairing could hide it,
    // so equal sizes are the least that must hold.
    ASSERT_EQ(ends.size(), edges.size()) << body;
    for (std::size_t e = 0; e < edges.size(); ++e) {
      const auto& points = edges[e].points;
      for (std::size_t i = 1; i < points.size(); ++i) {
        for (const auto& [id, box] : boxes) {
          // A route necessarily meets the boxes it starts and ends on, so only the other boxes are
          // checked.
          if (id == ends[e].first || id == ends[e].second) continue;
          EXPECT_FALSE(crosses(points[i - 1], points[i], box))
              << body << ": " << ends[e].first << "->" << ends[e].second << " through " << id;
        }
      }
    }
  }
}

TEST(ClassSvg, ThemeColoursAndSizes) {
  // The dark theme must reach the background, the class CSS and the stroked elements. The margin
  // is applied the same way as with the default theme.
  std::string svg = render("A --> B", &DARK_THEME);
  EXPECT_NE(svg.find("style=\"background-color: #1f2020\""), std::string::npos);
  EXPECT_NE(svg.find(".class-node rect { fill: #1f2937; stroke: #4a6785; stroke-width: 1; }"),
            std::string::npos);
  EXPECT_NE(svg.find(R"~(fill="none" stroke="#cccccc" stroke-width="1.5")~"), std::string::npos);
  // Layout 100 x 180 plus the 20 px margin on each side.
  EXPECT_NE(svg.find(R"~(viewBox="-20 -20 140 220" width="140" height="220")~"), std::string::npos);
}

}  // namespace
}  // namespace skedra
