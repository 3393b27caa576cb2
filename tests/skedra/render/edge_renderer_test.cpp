/*
 * Tests the edge renderer from marker definitions and path-data strings, through single-edge
 * groups (markers, end shortening, stroke styles, labels), to geometry helpers, label placement
 * and the offsetting of opposite edges. Each test builds an `SvgElement` tree or a set of
 * `EdgeLayout` routes directly and compares serialised strings, single attributes or returned
 * points. `path_of` and `attr` read the drawn group, and several tests rely on the path being the
 * group's first child.
 */
#include "skedra/render/edge_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "skedra/render/box_index.h"

namespace skedra {
namespace {

// Uses `at` so a group with no children fails the test by throwing instead of reading past the
// end.
const SvgElement& path_of(const SvgElement& group) { return group.children().at(0); }

std::string attr(const SvgElement& element, const char* name) {
  std::optional<std::string_view> value = element.get(name);
  return value ? std::string(*value) : std::string("<none>");
}

TEST(EdgeDefs, FourMarkersInOrderWithTheStrokeColour) {
  SvgElement defs("defs");
  // Four marker children are appended in a fixed order, and the tests below index them by
  // position.
  make_edge_defs(defs, "#abcdef");
  ASSERT_EQ(defs.children().size(), 4u);
  EXPECT_EQ(defs.children()[0].to_string(),
            R"(<marker id="arrow" viewBox="0 0 10 10" markerWidth="8" markerHeight="8" refX="0" refY="5" orient="auto" markerUnits="userSpaceOnUse"><path d="M 0 0 L 10 5 L 0 10 z" fill="#abcdef" /></marker>)");
  EXPECT_EQ(defs.children()[1].to_string(),
            R"(<marker id="circle-end" viewBox="0 0 10 10" markerWidth="8" markerHeight="8" refX="5" refY="5" orient="auto" markerUnits="userSpaceOnUse"><circle cx="5" cy="5" r="5" fill="#abcdef" /></marker>)");
  EXPECT_EQ(defs.children()[2].to_string(),
            R"(<marker id="cross-end" viewBox="0 0 11 11" markerWidth="8" markerHeight="8" refX="5.5" refY="5.5" orient="auto" markerUnits="userSpaceOnUse"><path d="M 1,1 l 9,9 M 10,1 l -9,9" stroke="#abcdef" stroke-width="2" /></marker>)");
  // Only `id` and `orient` are checked here; by the SVG standard, `auto-start-reverse` flips the
  // marker when it is used at a path's start.
  EXPECT_EQ(attr(defs.children()[3], "id"), "arrow-reverse");
  EXPECT_EQ(attr(defs.children()[3], "orient"), "auto-start-reverse");
}

TEST(PathData, StraightSmoothedAndDegenerate) {
  // An empty list gives an empty string and one point gives only a move; coordinates always print
  // with one decimal.
  EXPECT_EQ(points_to_path_d({}), "");
  EXPECT_EQ(points_to_path_d({{1, 2}}), "M1.0,2.0");
  EXPECT_EQ(points_to_path_d({{10, 20}, {30, 40}}), "M10.0,20.0 L30.0,40.0");
  // With `false` the three points stay straight `L` segments. The smoothed call below repeats each
  // end point as padding, so the first segment has c1 = (0,0) + (6,6)/6 = (1,1) and c2 = (6,6) -
  // (12,0)/6 = (4,6), and the second has c1 = (8,6) and c2 = (12,0) - (6,-6)/6 = (11,1).
  EXPECT_EQ(points_to_path_d({{0, 0}, {6, 6}, {12, 0}}, false), "M0.0,0.0 L6.0,6.0 L12.0,0.0");
  // c1 = p1 + (p2 - p0) / 6 and c2 = p2 - (p3 - p1) / 6 over the padded list.
  EXPECT_EQ(points_to_path_d({{0, 0}, {6, 6}, {12, 0}}),
            "M0.0,0.0 C1.0,1.0 4.0,6.0 6.0,6.0 C8.0,6.0 11.0,1.0 12.0,0.0");
}

// On the 100-long route, an arrow end is pulled back 8 (92) and a circle or cross end 4 (96). An
// `open` edge drops its target arrow but keeps a source arrow, drawn as `arrow-reverse` with the
// start moved to 8. A circle at the source gives no `marker-start` at all.
TEST(RenderEdge, MarkersAndShorteningFollowEdgeTypeAndArrows) {
  struct Case {
    EdgeType type;
    ArrowType source_arrow;
    ArrowType target_arrow;
    std::string marker_end;
    std::string marker_start;
    std::string d;
  } cases[] = {
      {EdgeType::arrow, ArrowType::none, ArrowType::arrow, "url(#arrow)", "<none>",
       "M0.0,0.0 L0.0,92.0"},
      {EdgeType::open, ArrowType::arrow, ArrowType::none, "<none>", "url(#arrow-reverse)",
       "M0.0,8.0 L0.0,100.0"},
      {EdgeType::dotted, ArrowType::none, ArrowType::circle, "url(#circle-end)", "<none>",
       "M0.0,0.0 L0.0,96.0"},
      {EdgeType::open, ArrowType::none, ArrowType::arrow, "<none>", "<none>",
       "M0.0,0.0 L0.0,100.0"},
      {EdgeType::thick_arrow, ArrowType::none, ArrowType::cross, "url(#cross-end)", "<none>",
       "M0.0,0.0 L0.0,96.0"},
      {EdgeType::arrow, ArrowType::circle, ArrowType::arrow, "url(#arrow)", "<none>",
       "M0.0,0.0 L0.0,92.0"},
  };
  for (const auto& c : cases) {
    SvgElement parent("svg");
    Edge edge{.source = "A", .target = "B", .edge_type = c.type,
              .source_arrow = c.source_arrow, .target_arrow = c.target_arrow};
    render_edge(parent, {{{0, 0}, {0, 100}}, "A", "B"}, &edge);
    const auto& group = parent.children().at(0);
    EXPECT_EQ(attr(group, "class"), "edge");
    EXPECT_EQ(attr(group, "data-edge-source"), "A");
    EXPECT_EQ(attr(group, "data-edge-target"), "B");
    // Streaming the edge type names the failing case, since all cases share one loop.
    EXPECT_EQ(attr(path_of(group), "marker-end"), c.marker_end) << to_string(c.type);
    EXPECT_EQ(attr(path_of(group), "marker-start"), c.marker_start) << to_string(c.type);
    EXPECT_EQ(attr(path_of(group), "d"), c.d) << to_string(c.type);
  }
}

// `drawn_alike` must agree exactly with whether `drawn_edge_points` match, over all 73 × 73
// ordered pairs (72 built kinds plus null).
TEST(RenderEdge, EdgesDrawnAlikeGiveTheSamePointsAndNoOthersDo) {
  // Every kind of line and end against every other, and against the plain
  // arrow a null edge stands for, on a curved route.
  std::vector<Edge> kinds;
  for (EdgeType type : {EdgeType::arrow, EdgeType::open, EdgeType::dotted, EdgeType::dotted_arrow,
                        EdgeType::thick_arrow, EdgeType::invisible}) {
    for (ArrowType source : {ArrowType::none, ArrowType::arrow, ArrowType::circle}) {
      for (ArrowType target : {ArrowType::none, ArrowType::arrow, ArrowType::circle, ArrowType::cross}) {
        kinds.push_back({.source = "A", .target = "B", .edge_type = type, .source_arrow = source,
                         .target_arrow = target});
      }
    }
  }
  // Addresses are taken only after `kinds` is fully built; a later `push_back` could reallocate
  // and leave these pointers dangling.
  std::vector<const Edge*> edges{nullptr};
  for (const auto& kind : kinds) edges.push_back(&kind);
  // A bent three-point route, so that smoothing and end shortening both change the points.
  const EdgeLayout route{{{0, 0}, {40, 60}, {0, 120}}, "A", "B"};
  std::size_t alike = 0;
  for (const Edge* a : edges) {
    for (const Edge* b : edges) {
      bool same = drawn_edge_points(route, a, true) == drawn_edge_points(route, b, true);
      EXPECT_EQ(drawn_alike(a, b), same);
      // `a != b` leaves out each pair with itself, which always matches. Counting the remaining
      // matches and requiring more than zero keeps the equality check above from passing
      // vacuously.
      alike += same && a != b ? 1 : 0;
    }
  }
  EXPECT_GT(alike, 0u);
}

// Each case checks a substring of the serialised path. Arrow kinds put `marker-end` right after
// the stroke attributes. `thick` has no marker, so the element closes right after
// `stroke-width="3.5"`. `invisible` gets zero width and is hidden.
TEST(RenderEdge, LineStyles) {
  struct Case {
    EdgeType type;
    std::string expected;
  } cases[] = {
      {EdgeType::arrow, R"(stroke-width="2" marker-end)"},
      {EdgeType::dotted_arrow, R"(stroke-width="2" stroke-dasharray="5,5" marker-end)"},
      {EdgeType::thick, R"(stroke-width="3.5" />)"},
      {EdgeType::invisible, R"(stroke-width="0" visibility="hidden" />)"},
  };
  for (const auto& c : cases) {
    SvgElement parent("svg");
    Edge edge{.source = "A", .target = "B", .edge_type = c.type};
    render_edge(parent, {{{0, 0}, {0, 100}}, "A", "B"}, &edge);
    EXPECT_NE(path_of(parent.children()[0]).to_string().find(c.expected), std::string::npos)
        << path_of(parent.children()[0]).to_string();
  }
}

// The null edge still gets the arrow marker, but the 5-long segment is left whole instead of being
// pulled back by 8.
TEST(RenderEdge, ShortSegmentIsNotShortened) {
  SvgElement parent("svg");
  render_edge(parent, {{{0, 0}, {0, 5}}, "A", "B"}, nullptr);
  EXPECT_EQ(attr(path_of(parent.children()[0]), "d"), "M0.0,0.0 L0.0,5.0");
  EXPECT_EQ(attr(path_of(parent.children()[0]), "marker-end"), "url(#arrow)");
}

// A self-loop (source equals target) of 13 points is read as a start point followed by four
// triples of control, control, end (1 + 4 × 3 = 13). Its end is not pulled back.
TEST(RenderEdge, SelfLoopWithThirteenPointsIsFourCubicSegmentsUnshortened) {
  std::vector<Point> points;
  // The points (i, 2i) lie on one line, so each coordinate in the expected string can be read off
  // its index.
  for (int i = 0; i < 13; ++i) points.push_back({double(i), double(i * 2)});
  SvgElement parent("svg");
  render_edge(parent, {points, "A", "A"}, nullptr);
  EXPECT_EQ(attr(path_of(parent.children()[0]), "d"),
            "M0.0,0.0 C1.0,2.0 2.0,4.0 3.0,6.0 C4.0,8.0 5.0,10.0 6.0,12.0 "
            "C7.0,14.0 8.0,16.0 9.0,18.0 C10.0,20.0 11.0,22.0 12.0,24.0");
}

// The label box is 7 per character of the longest line plus 8 wide, and 16 per line plus 8 high:
// 29 × 40 for "one"/"two", centred on (50,50). The group then holds path, rect and text, in that
// order.
TEST(RenderEdge, LabelInsideGroupWithTspansForBreaks) {
  SvgElement parent("svg");
  Edge edge{.source = "A", .target = "B", .label = std::string("one<br/>two")};
  render_edge(parent, {{{0, 0}, {0, 100}}, "A", "B"}, &edge, true, "#eee", Point{50, 50});
  const auto& group = parent.children()[0];
  ASSERT_EQ(group.children().size(), 3u);
  EXPECT_EQ(group.children()[1].to_string(),
            R"(<rect x="35.5" y="30.0" width="29.0" height="40.0" fill="#eee" stroke="none" />)");
  EXPECT_EQ(group.children()[2].to_string(),
            R"(<text x="50.0" y="50.0" text-anchor="middle" dominant-baseline="central">)"
            R"(<tspan x="50.0" dy="-0.6em">one</tspan><tspan x="50.0" dy="1.2em">two</tspan></text>)");
}

// Four lines start at dy = -(4 - 1) × 0.6em; the expected string pins the exact floating-point
// text that this product prints.
TEST(RenderEdge, EveryHtmlBreakFormBreaksTheLabel) {
  for (const char* label : {"a<br>b<br/>c<br />d", "a<br />b<br>c<br/>d"}) {
    SvgElement parent("svg");
    render_label_group(parent, {{{0, 0}, {0, 100}}, "A", "B"}, label, "#eee", Point{0, 0});
    const auto& text = parent.children()[0].children()[1];
    EXPECT_EQ(text.children().size(), 4u) << label;
    EXPECT_EQ(attr(text.children()[0], "dy"), "-1.7999999999999998em");
  }
  // For "ab" and "cde" the box is 3 × 7 + 8 = 29 wide and 2 × 16 + 8 = 40 high, centred on the
  // origin.
  EXPECT_EQ(label_bbox("ab<br />cde", {0, 0}), (Box{-14.5, -20, 29, 40}));
}

// An empty label and a null edge add nothing. A real label becomes an `edge-label` group with the
// rect first and the text at the route's midpoint (0,50).
TEST(EdgeLabelOnly, DrawsNothingWithoutALabel) {
  SvgElement parent("svg");
  Edge edge{.source = "A", .target = "B", .label = std::string("")};
  render_edge_label_only(parent, {{{0, 0}, {0, 100}}, "A", "B"}, &edge);
  render_edge_label_only(parent, {{{0, 0}, {0, 100}}, "A", "B"}, nullptr);
  EXPECT_TRUE(parent.children().empty());
  edge.label = "yes";
  render_edge_label_only(parent, {{{0, 0}, {0, 100}}, "A", "B"}, &edge);
  ASSERT_EQ(parent.children().size(), 1u);
  EXPECT_EQ(attr(parent.children()[0], "class"), "edge-label");
  EXPECT_EQ(parent.children()[0].children()[0].tag(), "rect");
  EXPECT_EQ(parent.children()[0].children()[1].to_string(),
            R"(<text x="0.0" y="50.0" text-anchor="middle" dominant-baseline="central">yes</text>)");
}

TEST(Geometry, MidpointAndPointAlongPolyline) {
  EXPECT_EQ(edge_midpoint({}), (Point{0, 0}));
  EXPECT_EQ(edge_midpoint({{3, 4}}), (Point{3, 4}));
  // The midpoint averages two neighbouring points around the middle of the list, not half the
  // length: here (5,0), though half of the 20-long route lies at (10,0).
  EXPECT_EQ(edge_midpoint({{0, 0}, {10, 0}, {10, 10}}), (Point{5, 0}));
  EXPECT_EQ(edge_midpoint({{0, 0}, {10, 0}, {10, 10}, {20, 10}}), (Point{10, 5}));
  EXPECT_EQ(point_along_polyline({{0, 0}, {0, 100}}, 0.65), (Point{0, 65}));
  // Point along the route is by length: 0.75 of 20 is 15, which is 5 into the second segment. A
  // zero-length route gives its first point.
  EXPECT_EQ(point_along_polyline({{0, 0}, {10, 0}, {10, 10}}, 0.75), (Point{10, 5}));
  EXPECT_EQ(point_along_polyline({{5, 5}, {5, 5}}, 0.5), (Point{5, 5}));
  // Boxes that only share an edge do not overlap.
  EXPECT_FALSE(rects_overlap({0, 0, 10, 10}, {10, 0, 10, 10}));
  EXPECT_TRUE(rects_overlap({0, 0, 10, 10}, {9.5, 9.5, 10, 10}));
  EXPECT_EQ(edge_path_bbox({{1, 5}, {4, 2}}), (Box{1, 2, 3, 3}));
}

// The box spans x 10..30 and y 10..20. A segment running along its edge counts as meeting it,
// unlike `rects_overlap`.
TEST(Geometry, SegmentMeetsBox) {
  const Box box{10, 10, 20, 10};
  struct Case {
    Point a, b;
    bool meets;
  } cases[] = {
      {{0, 0}, {40, 30}, true},    // through, corner to corner
      {{0, 15}, {5, 15}, false},   // stops short
      {{0, 0}, {40, 5}, false},    // passes above
      {{35, 0}, {25, 12}, true},   // ends inside
      {{0, 10}, {40, 10}, true},   // along the top edge
      {{31, 0}, {31, 30}, false},  // beside, level with it
      {{0, 30}, {15, 20}, true},   // clips the bottom-left corner
      {{0, 27}, {14, 21}, false},  // passes under that corner
  };
  for (const auto& c : cases) {
    EXPECT_EQ(segment_meets_box(c.a, c.b, box), c.meets) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    // Each case is also run reversed, so the result must not depend on the segment's direction.
    EXPECT_EQ(segment_meets_box(c.b, c.a, box), c.meets);
  }
}

TEST(LabelPlacement, EqualLabelsAtOneCentreArePushedApartVertically) {
  Edge e1{.source = "A", .target = "B", .label = std::string("abcd")};
  Edge e2{.source = "C", .target = "D", .label = std::string("wxyz")};
  auto positions = resolve_label_positions(
      {{{{{0, 0}, {0, 100}}, "A", "B"}, e1}, {{{{0, 0}, {0, 100}}, "C", "D"}, e2}});
  // Box 36 x 24: each moves (24 + 10) / 2 = 17.
  EXPECT_EQ(positions.at({"A", "B"}), (Point{0, 33}));
  // Of the two equal labels, the first listed moves up and the second down.
  EXPECT_EQ(positions.at({"C", "D"}), (Point{0, 67}));
}

TEST(LabelPlacement, DiamondEndsShiftTheStart) {
  std::set<std::string> diamonds{"D"};
  Edge from{.source = "D", .target = "B", .label = std::string("x")};
  Edge to{.source = "A", .target = "D", .label = std::string("y")};
  Edge both{.source = "D", .target = "D2", .label = std::string("z")};
  std::set<std::string> two{"D", "D2"};
  // The route starts at the diamond D, so the label starts 0.65 of the way along (y 65). With D as
  // target it starts at 0.35, and with diamonds at both ends at 0.5.
  EXPECT_EQ(resolve_label_positions({{{{{0, 0}, {0, 100}}, "D", "B"}, from}}, nullptr, &diamonds)
                .at({"D", "B"}),
            (Point{0, 65}));
  EXPECT_EQ(resolve_label_positions({{{{{0, 0}, {0, 100}}, "A", "D"}, to}}, nullptr, &diamonds)
                .at({"A", "D"}),
            (Point{0, 35}));
  EXPECT_EQ(resolve_label_positions({{{{{0, 0}, {0, 100}}, "D", "D2"}, both}}, nullptr, &two)
                .at({"D", "D2"}),
            (Point{0, 50}));
}

TEST(LabelPlacement, BackEdgeLabelStartsBesideItsApex) {
  Edge back{.source = "C", .target = "A", .label = std::string("no")};
  EdgeLayout layout{{{50, 200}, {120, 100}, {50, 0}}, "C", "A"};
  auto positions = resolve_label_positions({{layout, back}});
  // w = 2 * 7 + 8 = 22: apex x + 11 + 6.
  EXPECT_EQ(positions.at({"C", "A"}), (Point{137, 100}));
  EdgeLayout straight{{{50, 200}, {50, 0}}, "C", "A"};
  // Without an apex, the upward straight line at x 50 puts its label 21 to the left.
  EXPECT_EQ(resolve_label_positions({{straight, back}}).at({"C", "A"}), (Point{29, 100}));
}

TEST(LabelPlacement, LabelOverlappingAnUpwardEdgeMovesLeftOfIt) {
  Edge edge{.source = "A", .target = "B", .label = std::string("ab")};
  std::vector<EdgeLayout> obstacles{{{{10, 200}, {20, 100}, {10, 0}}, "X", "Y"}};
  // The second argument holds other routes that the label must keep clear of.
  auto positions = resolve_label_positions({{{{{0, 0}, {0, 100}}, "A", "B"}, edge}}, &obstacles);
  // Box 22 wide centred at x 0: right edge 11, obstacle left 10 -> moves 11 left.
  EXPECT_EQ(positions.at({"A", "B"}), (Point{-11, 50}));
}

// The label sits inside a node box that covers all nearby space; the test only checks that
// placement ends and still yields one entry.
TEST(LabelPlacement, UnfreeableLabelStopsAfterThirtyRounds) {
  Edge edge{.source = "A", .target = "B", .label = std::string("ab")};
  std::vector<Box> nodes{{-1000, -1000, 2000, 2000}};
  EdgeLayout back{{{0, 10}, {0, 0}}, "A", "B"};
  auto positions = resolve_label_positions({{back, edge}}, nullptr, nullptr, &nodes);
  ASSERT_EQ(positions.size(), 1u);
}

TEST(LabelPlacement, APileOfLabelsCostsOverlapTestsLinearInItsSize) {
  // Labels of many edges between the same two nodes all start at one point.
  auto pile = [](int count) {
    std::vector<LabelEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back({{{{0, 0}, {0, 100}}, "A", "B"}, "l" + std::to_string(i)});
    return entries;
  };
  // The thread's overlap-test counter is read before and after placement, so each call measures
  // only its own tests.
  auto tests_for = [](const std::vector<LabelEntry>& entries) {
    std::size_t before = BoxIndex::tests_on_this_thread();
    auto centres = place_labels(entries, nullptr, nullptr, nullptr);
    EXPECT_EQ(centres.size(), entries.size());
    for (const auto& centre : centres) EXPECT_TRUE(std::isfinite(centre.x) && std::isfinite(centre.y));
    return BoxIndex::tests_on_this_thread() - before;
  };
  std::size_t small = tests_for(pile(1000));
  // Four times the labels must cost under five times the tests; quadratic growth would cost
  // sixteen.
  EXPECT_LT(tests_for(pile(4000)), 5 * small);
}

TEST(Bidirectional, OppositeEdgesMoveApartAndLoopsCountAsTheirOwnReverse) {
  std::vector<EdgeLayout> edges{{{{0, 0}, {0, 100}}, "A", "B"},
                                {{{0, 100}, {0, 0}}, "B", "A"},
                                {{{5, 5}, {9, 9}}, "C", "D"}};
  // A→B and B→A each shift 4 to a side perpendicular to their own direction, and being opposite
  // they land on opposite sides (x 4 and x -4). C→D has no partner and is unchanged.
  auto out = apply_bidi_offsets(edges);
  EXPECT_EQ(out[0].points, (std::vector<Point>{{4, 0}, {4, 100}}));
  EXPECT_EQ(out[1].points, (std::vector<Point>{{-4, 100}, {-4, 0}}));
  EXPECT_EQ(out[2], edges[2]);
  // A self-loop counts as its own reverse.
  EXPECT_EQ(find_bidirectional_pairs({{{{0, 0}, {1, 1}}, "A", "A"}}),
            (std::set<EdgeKey>{{"A", "A"}}));
  std::vector<EdgeLayout> one_way{{{{0, 0}, {0, 100}}, "A", "B"}};
  EXPECT_EQ(apply_bidi_offsets(one_way), one_way);
  // A zero-length route has no direction to offset along, so its points come back unchanged.
  EXPECT_EQ(offset_edge_points({{1, 1}, {1, 1}}, 4), (std::vector<Point>{{1, 1}, {1, 1}}));
}

}  // namespace
}  // namespace skedra
