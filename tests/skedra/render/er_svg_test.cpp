/*
 * Tests the ER-diagram SVG output: the full document for an empty diagram, entity boxes with
 * attribute rows and key columns, relationship markers, dashes and labels, and view-box growth for
 * labels that stick out of the layout. `render` runs parse, layout with the default text measurer,
 * then render. The helpers scrape the produced SVG text with string search and regular
 * expressions. The last test then checks, for several crowded diagrams, that every label keeps
 * clear of other labels, entity boxes and the cardinality figures at line ends.
 */
#include "skedra/render/er_svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "../xml_check.h"
#include "skedra/layout/er_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/er_parser.h"
#include "skedra/render/edge_renderer.h"

namespace skedra {
namespace {

// Prepends the `erDiagram` header, so each test passes only statements. A null theme gives the
// default colours seen in the first test.
std::string render(const std::string& body, const Theme* theme = nullptr) {
  ERDiagram diagram = parse_er_diagram("erDiagram\n" + body);
  return render_er_diagram(diagram, layout_er_diagram(diagram, TextMeasurer().measure_fn()), theme);
}

// Returns the text from `start` up to, but not including, the next `</g>`. If `start` is absent, a
// readable placeholder is returned so the failing expectation shows what was sought.
std::string group_from(const std::string& svg, const std::string& start) {
  auto begin = svg.find(start);
  if (begin == std::string::npos) return "<missing " + start + ">";
  return svg.substr(begin, svg.find("</g>", begin) - begin);
}

// A diagram with no entities still gets four marker definitions and the style block, and a 20 × 20
// view box centred on the origin.
TEST(ErSvg, EmptyDiagramIsDefsAndStyleOnly) {
  EXPECT_EQ(render(""),
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-10.0 -10 20 20" width="20" height="20" style="background-color: white">
  <defs>
    <marker id="er-exactly-one" viewBox="0 0 12 12" markerWidth="12" markerHeight="12" refX="9" refY="6" orient="auto-start-reverse" markerUnits="userSpaceOnUse">
      <line x1="9" y1="2" x2="9" y2="10" stroke="#333333" stroke-width="1.5" />
    </marker>
    <marker id="er-zero-or-one" viewBox="0 0 18 12" markerWidth="18" markerHeight="12" refX="15" refY="6" orient="auto-start-reverse" markerUnits="userSpaceOnUse">
      <circle cx="6" cy="6" r="4" fill="white" stroke="#333333" stroke-width="1.5" />
      <line x1="15" y1="2" x2="15" y2="10" stroke="#333333" stroke-width="1.5" />
    </marker>
    <marker id="er-one-or-more" viewBox="0 0 18 12" markerWidth="18" markerHeight="12" refX="15" refY="6" orient="auto-start-reverse" markerUnits="userSpaceOnUse">
      <path d="M15,6 L3,2 M15,6 L3,10 M15,6 L3,6" fill="none" stroke="#333333" stroke-width="1.5" />
      <line x1="15" y1="2" x2="15" y2="10" stroke="#333333" stroke-width="1.5" />
    </marker>
    <marker id="er-zero-or-more" viewBox="0 0 22 12" markerWidth="22" markerHeight="12" refX="19" refY="6" orient="auto-start-reverse" markerUnits="userSpaceOnUse">
      <path d="M19,6 L7,2 M19,6 L7,10 M19,6 L7,6" fill="none" stroke="#333333" stroke-width="1.5" />
      <circle cx="4" cy="6" r="3" fill="white" stroke="#333333" stroke-width="1.5" />
    </marker>
  </defs>
  <style>.er-entity rect { fill: #ECECFF; stroke: #9370DB; stroke-width: 1; }
.er-entity text { fill: #333333; font-family: "trebuchet ms", verdana, arial, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji", "Twemoji Mozilla"; }
.er-entity line { stroke: #9370DB; }
.er-relationship path { fill: none; stroke: #333333; stroke-width: 2; }
.er-relationship text { fill: #333333; font-family: "trebuchet ms", verdana, arial, sans-serif, "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji", "Twemoji Mozilla"; }
</style>
</svg>)");
}

TEST(ErSvg, EntityRowsAndKeys) {
  Theme theme{.font_family = "Sans"};
  std::string svg = render("CUSTOMER {\n string name\n int id PK\n}\nLONE {}", &theme);
  // An empty error string means the output parses as XML.
  EXPECT_EQ(testing::xml_error(svg), "");
  // 102.08 x 54 (wide enough for the bold name), as large as the engine's
  // slot; LONE is 59.36 x 26 in a 79.36 x 42 slot one 50 px gap to the
  // right, lowered to the middle of the row.
  EXPECT_EQ(group_from(svg, "<g class=\"er-entity\" data-entity-id=\"CUSTOMER\""),
            R"(<g class="er-entity" data-entity-id="CUSTOMER">
    <rect x="0.0" y="0.0" width="102.08" height="54.0" fill="#ECECFF" stroke="#9370DB" stroke-width="1" />
    <text x="51.04" y="15.0" text-anchor="middle" dominant-baseline="central" font-family="Sans" font-size="12.0px" font-weight="bold" fill="#333333">CUSTOMER</text>
    <line x1="0.0" y1="22.0" x2="102.08" y2="22.0" stroke="#9370DB" stroke-width="1" />
    <text x="10.0" y="30.0" dominant-baseline="central" font-family="Sans" font-size="10.0px" fill="#333333">string name</text>
    <text x="10.0" y="46.0" dominant-baseline="central" font-family="Sans" font-size="10.0px" fill="#333333">int id</text>
    <text x="92.08" y="46.0" text-anchor="end" dominant-baseline="central" font-family="Sans" font-size="10.0px" font-weight="bold" font-style="italic" fill="#333333">PK</text>
  )");
  // Without attributes: no divider, the name in the middle of the 26-high box.
  std::string lone = group_from(svg, "<g class=\"er-entity\" data-entity-id=\"LONE\"");
  // LONE has no attributes, so no divider line is drawn.
  EXPECT_EQ(lone.find("<line"), std::string::npos);
  // y 27 centres the 26-high box in CUSTOMER's 54-high row: (54 - 26) / 2 + 13.
  EXPECT_NE(lone.find(R"(<text x="187.08" y="27.0")"), std::string::npos) << lone;
}

TEST(ErSvg, RelationshipLineMarkersAndLabel) {
  // The second relationship's label is an empty quoted string, so it must draw no text.
  std::string svg = render("A ||--o{ B : has & more\nB }|..|{ C : \"\"", &DARK_THEME);
  std::string has = group_from(svg, "<g class=\"er-relationship\" data-edge-source=\"A\"");
  EXPECT_NE(has.find(R"~(marker-start="url(#er-exactly-one)" marker-end="url(#er-zero-or-more)")~"),
            std::string::npos) << has;
  // A solid (`--`) line has no dash pattern.
  EXPECT_EQ(has.find("stroke-dasharray"), std::string::npos);
  // A at y 8..34, B at 116..142: a labelled diagram's layers stand a
  // label's room further apart, so the line down x = 35 from 34 to 116 holds
  // its label 8 above its middle, clear of both end figures.
  EXPECT_NE(has.find(R"~(<rect x="-4.0" y="58.0" width="78.0" height="18.0" fill="rgba(31,32,32,0.8)" stroke="none" />)~"),
            std::string::npos) << has;
  // The `&` in the label is escaped in the output.
  EXPECT_NE(has.find(">has &amp; more</text>"), std::string::npos);
  std::string links = group_from(svg, "<g class=\"er-relationship\" data-edge-source=\"B\"");
  // The dotted (`..`) line gets a 5,5 dash, and both `}|` and `|{` map to the one-or-more marker.
  EXPECT_NE(links.find(R"~(stroke-dasharray="5,5" marker-start="url(#er-one-or-more)" marker-end="url(#er-one-or-more)")~"),
            std::string::npos) << links;
  EXPECT_EQ(links.find("<text"), std::string::npos);
}

TEST(ErSvg, LabelsStickingOutWidenTheViewBox) {
  // Built by hand so that the layout below can place the route freely; the 10-character label is
  // what gives the 78-wide box.
  ERDiagram diagram{{{"A", {}}, {"B", {}}},
                    {{"A", "B", ERCardinality::EXACTLY_ONE, ERCardinality::EXACTLY_ONE,
                      ERLineStyle::SOLID, "0123456789"}}};
  struct Case {
    double x;
  } cases[] = {
      // The label box is 78 wide: kept off the one-bars, it stands beside
      // the line and sticks out of the 100-wide layout.
      {10},
      {90},
      {50},
  };
  for (const auto& c : cases) {
    LayoutResult layout;
    layout.nodes.set("A", {0, 0, 100, 26});
    layout.nodes.set("B", {0, 74, 100, 26});
    // The layout lists the route from B to A with its points running from A's bottom (y 26) to B's
    // top (y 74).
    layout.edges.push_back({{{c.x, 26}, {c.x, 74}}, "B", "A"});
    layout.width = 100;
    layout.height = 100;
    std::string svg = render_er_diagram(diagram, layout);
    {
      std::smatch view, label;
      // Captures the view box's left edge and width, and the label rect's left edge, found by its
      // 78.0 width.
      ASSERT_TRUE(std::regex_search(svg, view, std::regex(R"re(viewBox="([-0-9.]+) ([-0-9.]+) ([0-9.]+) ([0-9.]+)")re")));
      ASSERT_TRUE(std::regex_search(svg, label, std::regex(R"re(<rect x="([-0-9.]+)" y="[-0-9.]+" width="78.0")re")));
      double left = std::stod(view[1]), right = left + std::stod(view[3]);
      double label_left = std::stod(label[1]);
      // The label rect must lie wholly inside the view box horizontally, whichever side of the
      // line it stands on.
      EXPECT_LE(left, label_left);
      EXPECT_GE(right, label_left + 78.0);
    }
    // Found the other way round, the route is drawn from A to B.
    EXPECT_NE(svg.find("d=\"M" + std::to_string(static_cast<int>(c.x)) + ".0,74.0 L"),
              std::string::npos);
  }
}

// Holds what is scraped from one relationship group.
struct DrawnRelationship {
  std::vector<Point> points;
  double start_reach = 0.0;  // how far each end figure reaches back along the line
  double end_reach = 0.0;
  // Empty when the group has no rect, that is, no label.
  std::optional<Box> label;
  std::string text;
};

// These reaches equal the `refX` values in the marker definitions: 9 for exactly-one, 19 for
// zero-or-more, and 15 for both zero-or-one and one-or-more.
double figure_reach(const std::string& marker) {
  if (marker == "er-exactly-one") return 9.0;
  if (marker == "er-zero-or-more") return 19.0;
  return 15.0;
}

// Returns one entry per relationship group, in document order. The lazy match stops at the first
// `</g>`, so it assumes these groups hold no nested groups.
std::vector<DrawnRelationship> drawn_relationships(const std::string& svg) {
  static const std::regex group(R"re(<g class="er-relationship"[^>]*>([\s\S]*?)</g>)re");
  // The path must carry `marker-start` before `marker-end`; otherwise the entry keeps no points
  // and is skipped in later checks.
  static const std::regex path(R"re(<path d="([^"]*)"[^>]*marker-start="url\(#([a-z-]+)\)" marker-end="url\(#([a-z-]+)\)")re");
  static const std::regex point(R"re((-?[0-9.]+),(-?[0-9.]+))re");
  static const std::regex rect(R"re(<rect x="([-0-9.]+)" y="([-0-9.]+)" width="([0-9.]+)" height="([0-9.]+)")re");
  static const std::regex text(R"re(<text[^>]*>([^<]*)</text>)re");
  std::vector<DrawnRelationship> drawn;
  for (std::sregex_iterator g(svg.begin(), svg.end(), group), end; g != end; ++g) {
    const std::string body = (*g)[1];
    DrawnRelationship r;
    std::smatch m;
    if (std::regex_search(body, m, path)) {
      const std::string d = m[1];
      // Collects every x,y pair in `d`, control points included. The outer loop's
      // default-constructed `end` also ends this iterator, since both are `sregex_iterator`s.
      for (std::sregex_iterator q(d.begin(), d.end(), point); q != end; ++q) {
        r.points.push_back({std::stod((*q)[1]), std::stod((*q)[2])});
      }
      r.start_reach = figure_reach(m[2]);
      r.end_reach = figure_reach(m[3]);
    }
    // The first rect in a relationship group is taken as the label's background box.
    if (std::regex_search(body, m, rect)) r.label = Box{std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
    if (std::regex_search(body, m, text)) r.text = m[1];
    drawn.push_back(std::move(r));
  }
  return drawn;
}

std::vector<Box> entity_boxes(const std::string& svg) {
  // Takes only the first rect that directly follows an entity group's opening tag, which is its
  // outer box.
  static const std::regex box(
      R"re(<g class="er-entity"[^>]*>\s*<rect x="([-0-9.]+)" y="([-0-9.]+)" width="([-0-9.]+)" height="([-0-9.]+)")re");
  std::vector<Box> boxes;
  for (std::sregex_iterator b(svg.begin(), svg.end(), box), end; b != end; ++b) {
    boxes.push_back({std::stod((*b)[1]), std::stod((*b)[2]), std::stod((*b)[3]), std::stod((*b)[4])});
  }
  return boxes;
}

// Points along the line from `tip` back towards `towards`, as far as the
// end figure reaches, and 5 either side of it (the figures are 12 wide).
std::vector<Point> figure_points(Point tip, Point towards, double reach) {
  // `tip` and `towards` must differ: the unit direction divides by their distance.
  double length = std::hypot(towards.x - tip.x, towards.y - tip.y);
  double ux = (towards.x - tip.x) / length, uy = (towards.y - tip.y) / length;
  std::vector<Point> points;
  // Samples every 2 units from the tip up to the reach inclusive, at three offsets across the line
  // via the normal (-uy, ux). A reach of 9 gives the steps 0, 2, 4, 6 and 8, so 15 points.
  for (double along = 0.0; along <= reach; along += 2.0) {
    for (double across : {-5.0, 0.0, 5.0}) points.push_back({tip.x + ux * along - uy * across, tip.y + uy * along + ux * across});
  }
  return points;
}

// Grows `a` by `gap` on every side before the strict overlap test, so boxes count as touching only
// when closer than `gap`.
bool touches(const Box& a, const Box& b, double gap) {
  return rects_overlap({a.x - gap, a.y - gap, a.width + 2 * gap, a.height + 2 * gap}, b);
}

// The cases cover repeated lines between one pair, mirrored pairs, a three-entity cycle, long
// entity names and labelled self-relationships.
TEST(ErSvg, EveryRelationshipLabelIsDrawnApartFromLabelsEntitiesAndEndFigures) {
  struct Case {
    const char* body;
    std::size_t labels;
  } cases[] = {
      {"CUSTOMER ||--o{ ORDER : places\nCUSTOMER ||--o{ ORDER : cancels", 2},
      {"CUSTOMER ||--o{ ORDER : places\nCUSTOMER ||--o{ ORDER : cancels\nCUSTOMER }|..|{ ORDER : audits", 3},
      {"PERSON ||--|o PASSPORT : holds\nPASSPORT o|--|| PERSON : identifies", 2},
      {"A ||--|{ B : one\nB ||--|{ C : two\nC ||--|{ A : three\nA }o--o{ C : four", 4},
      {"DELIVERY_ADDRESS ||--o{ SHIPMENT : receives\nDELIVERY_ADDRESS ||--o{ SHIPMENT : \"is billed for\"\n"
       "SHIPMENT }o--|| DELIVERY_ADDRESS : returns",
       3},
      {"NODE ||--o{ NODE : parent\nNODE ||--o{ NODE : sibling", 2},
  };
  for (const auto& c : cases) {
    std::string svg = render(c.body);
    std::vector<DrawnRelationship> drawn = drawn_relationships(svg);
    std::vector<Box> entities = entity_boxes(svg);
    std::vector<const DrawnRelationship*> labelled;
    for (const auto& r : drawn) {
      if (r.label) labelled.push_back(&r);
    }
    // Makes sure every expected label was drawn, so the checks below cannot pass on a missing
    // label.
    ASSERT_EQ(labelled.size(), c.labels) << c.body;
    for (std::size_t i = 0; i < labelled.size(); ++i) {
      const Box& label = *labelled[i]->label;
      const std::string& name = labelled[i]->text;
      for (std::size_t j = i + 1; j < labelled.size(); ++j) {
        EXPECT_FALSE(touches(label, *labelled[j]->label, 2.0)) << c.body << ": \"" << name << "\" on \"" << labelled[j]->text << "\"";
      }
      for (const Box& entity : entities) EXPECT_FALSE(touches(label, entity, 2.0)) << c.body << ": \"" << name << "\" on an entity";
      for (const auto& r : drawn) {
        // Relationships whose path did not match have no points and are skipped.
        if (r.points.size() < 2) continue;
        auto figures = figure_points(r.points.front(), r.points[1], r.start_reach);
        auto last = figure_points(r.points.back(), r.points[r.points.size() - 2], r.end_reach);
        figures.insert(figures.end(), last.begin(), last.end());
        for (Point p : figures) {
          // Each sample point becomes a tiny box, so a label must avoid the end figures of every
          // line, its own included.
          EXPECT_FALSE(rects_overlap(label, {p.x, p.y, 0.001, 0.001})) << c.body << ": \"" << name << "\" over an end figure at " << p.x << "," << p.y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace skedra
