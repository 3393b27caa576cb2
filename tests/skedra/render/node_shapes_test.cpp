/*
 * Tests the shape renderers handed out by get_shape_renderer. render's elements are compared as
 * serialised SVG text, and a style map must become one escaped style attribute on every element.
 * connection_point must return where a ray from the box centre at a given angle meets the outline.
 * A further test covers ray_polygon_intersection's answer when the ray misses the polygon.
 */
#include "skedra/render/node_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace skedra {
namespace {

// Serialises each element with to_string, keeping the order, so a whole shape compares as one
// vector.
std::vector<std::string> texts(const std::vector<SvgElement>& elements) {
  std::vector<std::string> out;
  for (const auto& element : elements) out.push_back(element.to_string());
  return out;
}

// Every case draws at origin 0,0 in a 100 by 40 box. The expected numbers follow from that box:
// the stadium's corner radius is 40/2 = 20 and the circle's radius is 100/2 = 50 around the box
// centre. The subroutine bars sit 8 in from each side, the hexagon's corners 25 in, and the
// slanted shapes and the asymmetric notch use a 10 offset.
TEST(NodeShapes, EveryShapeDrawsItsElementsInOrder) {
  struct Case {
    NodeShape shape;
    std::vector<std::string> expected;
  } cases[] = {
      {NodeShape::rect, {R"(<rect x="0.0" y="0.0" width="100.0" height="40.0" />)"}},
      {NodeShape::rounded,
       {R"(<rect x="0.0" y="0.0" width="100.0" height="40.0" rx="5" ry="5" />)"}},
      {NodeShape::stadium,
       {R"(<rect x="0.0" y="0.0" width="100.0" height="40.0" rx="20.0" ry="20.0" />)"}},
      {NodeShape::subroutine,
       {R"(<rect x="0.0" y="0.0" width="100.0" height="40.0" />)",
        R"(<line x1="8.0" y1="0.0" x2="8.0" y2="40.0" />)",
        R"(<line x1="92.0" y1="0.0" x2="92.0" y2="40.0" />)"}},
      {NodeShape::cylinder,
       {R"(<path d="M 0.0,10.0 A 50.0,10.0 0 0 1 100.0,10.0 L 100.0,30.0 A 50.0,10.0 0 0 1 0.0,30.0 Z" />)",
        R"(<path d="M 0.0,10.0 A 50.0,10.0 0 0 1 100.0,10.0 A 50.0,10.0 0 0 1 0.0,10.0" />)"}},
      {NodeShape::circle, {R"(<circle cx="50.0" cy="20.0" r="50.0" />)"}},
      {NodeShape::double_circle,
       {R"(<circle cx="50.0" cy="20.0" r="50.0" />)", R"(<circle cx="50.0" cy="20.0" r="45.0" />)"}},
      {NodeShape::asymmetric,
       {R"(<polygon points="0.0,0.0 100.0,0.0 100.0,40.0 0.0,40.0 10.0,20.0" />)"}},
      {NodeShape::diamond, {R"(<polygon points="50.0,0.0 100.0,20.0 50.0,40.0 0.0,20.0" />)"}},
      {NodeShape::hexagon,
       {R"(<polygon points="25.0,0.0 75.0,0.0 100.0,20.0 75.0,40.0 25.0,40.0 0.0,20.0" />)"}},
      {NodeShape::parallelogram,
       {R"(<polygon points="10.0,0.0 100.0,0.0 90.0,40.0 0.0,40.0" />)"}},
      {NodeShape::parallelogram_alt,
       {R"(<polygon points="0.0,0.0 90.0,0.0 100.0,40.0 10.0,40.0" />)"}},
      {NodeShape::trapezoid, {R"(<polygon points="10.0,0.0 90.0,0.0 100.0,40.0 0.0,40.0" />)"}},
      {NodeShape::trapezoid_alt,
       {R"(<polygon points="0.0,0.0 100.0,0.0 90.0,40.0 10.0,40.0" />)"}},
  };
  for (const auto& c : cases) {
    // The label is passed but no shape element holds it, and a null style adds no attribute.
    // Streaming the shape's name marks which case failed.
    EXPECT_EQ(texts(get_shape_renderer(c.shape).render(0, 0, 100, 40, "label", nullptr)),
              c.expected)
        << to_string(c.shape);
  }
}

// The map's pairs are joined as "key:value" with ";" between them. All three subroutine elements
// (rect and two bars) must carry the same style attribute.
TEST(NodeShapes, StyleGoesOnEveryElementEscaped) {
  ShapeStyle style{{"fill", "#f9f"}, {"stroke", "#333"}};
  auto out = texts(get_shape_renderer(NodeShape::subroutine).render(0, 0, 100, 40, "", &style));
  ASSERT_EQ(out.size(), 3u);
  for (const auto& text : out) EXPECT_NE(text.find(R"(style="fill:#f9f;stroke:#333")"), std::string::npos) << text;

  // Quotes and angle brackets in a value come out as entities, so the value stays inside the style
  // attribute and cannot start another one.
  ShapeStyle hostile{{"fill", "red\" onload=\"x<y>"}};
  auto rect = texts(get_shape_renderer(NodeShape::rect).render(0, 0, 10, 10, "", &hostile));
  EXPECT_EQ(rect[0],
            R"(<rect x="0.0" y="0.0" width="10.0" height="10.0" style="fill:red&quot; onload=&quot;x&lt;y&gt;" />)");
}

// An empty map gives exactly the text of an unstyled rect, with no empty style="".
TEST(NodeShapes, EmptyStyleAddsNoAttribute) {
  ShapeStyle empty;
  auto out = texts(get_shape_renderer(NodeShape::rect).render(0, 0, 70, 42, "", &empty));
  EXPECT_EQ(out, std::vector<std::string>{R"(<rect x="0.0" y="0.0" width="70.0" height="42.0" />)"});
}

// Angles are in radians with y growing downward, so pi/2 points at the bottom edge. Worked case: a
// 60 by 40 circle has radius 60/2 = 30, so at pi/2 it meets y = 20 + 30 = 50, below its box. The
// asymmetric shape at pi meets its notch at x 10.
TEST(NodeShapes, ConnectionPoints) {
  constexpr double kPi = std::numbers::pi;
  struct Case {
    NodeShape shape;
    double w, h, angle, x, y;
  } cases[] = {
      {NodeShape::rect, 100, 40, 0, 100, 20},
      {NodeShape::rect, 100, 40, kPi / 2, 50, 40},
      {NodeShape::rect, 100, 40, kPi, 0, 20},
      {NodeShape::diamond, 100, 40, 0, 100, 20},
      {NodeShape::diamond, 100, 40, -kPi / 2, 50, 0},
      {NodeShape::circle, 60, 40, 0, 60, 20},   // radius from the larger side
      {NodeShape::circle, 60, 40, kPi / 2, 30, 50},
      {NodeShape::double_circle, 60, 60, kPi, 0, 30},
      {NodeShape::hexagon, 100, 40, kPi, 0, 20},
      {NodeShape::asymmetric, 100, 40, kPi, 10, 20},
      {NodeShape::stadium, 100, 40, 0, 100, 20},
  };
  for (const auto& c : cases) {
    auto p = get_shape_renderer(c.shape).connection_point(0, 0, c.w, c.h, c.angle);
    EXPECT_NEAR(p.x, c.x, 1e-6) << to_string(c.shape) << " " << c.angle;
    EXPECT_NEAR(p.y, c.y, 1e-6) << to_string(c.shape) << " " << c.angle;
  }
}

// A 60 by 60 double circle has an outer radius of 30 and an inner radius 5 smaller.
TEST(NodeShapes, DoubleCircleRadii) {
  auto out = texts(get_shape_renderer(NodeShape::double_circle).render(0, 0, 60, 60, "", nullptr));
  EXPECT_EQ(out, (std::vector<std::string>{R"(<circle cx="30.0" cy="30.0" r="30.0" />)",
                                           R"(<circle cx="30.0" cy="30.0" r="25.0" />)"}));
}

// The ray from the origin along angle 0 runs on y = 0, while the triangle spans y 10 to 20.
// Because the ray misses, the result is the point one unit along the ray.
TEST(NodeShapes, RayThatMissesThePolygonGoesOneUnit) {
  const std::vector<ShapePoint> triangle{{10, 10}, {20, 10}, {20, 20}};
  auto p = ray_polygon_intersection({0, 0}, 0, triangle);
  EXPECT_NEAR(p.x, 1, 1e-9);
  EXPECT_NEAR(p.y, 0, 1e-9);
}

}  // namespace
}  // namespace skedra
