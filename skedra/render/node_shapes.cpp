/*
 * Draws flowchart node shapes as SVG elements and finds where a line leaving a node's centre at a
 * given angle crosses its outline. Each shape is a ShapeRenderer taking the node's top-left
 * corner, width and height. Polygon shapes list vertices that serve both to draw and to clip; box
 * shapes draw freely but clip against their bounding rectangle; circles clip against their own
 * circle. get_shape_renderer hands out one shared instance per NodeShape. A non-empty style
 * becomes one style attribute on each element drawn.
 */
#include "skedra/render/node_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "skedra/render/number_format.h"

namespace skedra {

namespace {

// Corner radius of a rounded rectangle, kept as text since it goes straight into the attribute.
constexpr const char* kRoundedRadius = "5";
// Distance of a subroutine's two inner bars from its left and right sides.
constexpr double kSubroutineInset = 8.0;
// Vertical radius of a cylinder's end ellipses; a cylinder's body is its height less twice this.
constexpr double kCylinderRy = 10.0;
// Horizontal slant of a parallelogram as a share of its width.
constexpr double kSkew = 0.1;
// How far a trapezoid's narrow side is pulled in at each end, as a share of its width.
constexpr double kTrapezoidInset = 0.1;
// Gap between the outer and inner ring of a double circle.
constexpr double kDoubleCircleGap = 5.0;

std::string num(double value) { return format_float(value); }

// Leaves the element unstyled when there is no style or it holds no entries.
SvgElement styled(SvgElement element, const ShapeStyle* style) {
  if (style != nullptr && !style->empty()) element.set("style", style_attribute_value(*style));
  return element;
}

// Points as "x,y" pairs separated by spaces, the form a polygon's points attribute takes.
std::string points_text(const std::vector<ShapePoint>& points) {
  std::string out;
  for (const auto& p : points) {
    if (!out.empty()) out += ' ';
    out += num(p.x) + "," + num(p.y);
  }
  return out;
}

SvgElement polygon_svg(const std::vector<ShapePoint>& points, const ShapeStyle* style) {
  SvgElement polygon("polygon");
  polygon.set("points", points_text(points));
  return styled(std::move(polygon), style);
}

SvgElement rect_svg(double x, double y, double w, double h) {
  SvgElement rect("rect");
  rect.set("x", num(x)).set("y", num(y)).set("width", num(w)).set("height", num(h));
  return rect;
}

ShapePoint centre_of(double x, double y, double w, double h) { return {x + w / 2, y + h / 2}; }

// The rectangle's four corners, taken clockwise on the page from the top-left, serve as a polygon
// so rectangles clip the same way as the other shapes.
ShapePoint rect_connection_point(double x, double y, double w, double h, double angle) {
  const std::array<ShapePoint, 4> corners{{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
  return ray_polygon_intersection(centre_of(x, y, w, h), angle, corners);
}

// Shapes drawn as one polygon and clipped against it.
class PolygonShape : public ShapeRenderer {
 public:
  std::vector<SvgElement> render(double x, double y, double w, double h, const std::string&,
                                 const ShapeStyle* style) const override {
    return {polygon_svg(vertices(x, y, w, h), style)};
  }
  ShapePoint connection_point(double x, double y, double w, double h,
                              double angle) const override {
    return ray_polygon_intersection(centre_of(x, y, w, h), angle, vertices(x, y, w, h));
  }

 protected:
  // The outline, in drawing order, both for the polygon drawn and for the ray clipped against it.
  virtual std::vector<ShapePoint> vertices(double x, double y, double w, double h) const = 0;
};

// Shapes clipped against their bounding box.
class BoxShape : public ShapeRenderer {
 public:
  ShapePoint connection_point(double x, double y, double w, double h,
                              double angle) const override {
    return rect_connection_point(x, y, w, h, angle);
  }
};

}  // namespace

class RectRenderer : public BoxShape {
 public:
  std::vector<SvgElement> render(double x, double y, double w, double h, const std::string&,
                                 const ShapeStyle* style) const override {
    return {styled(rect_svg(x, y, w, h), style)};
  }
};

class RoundedRectRenderer : public BoxShape {
 public:
  std::vector<SvgElement> render(double x, double y, double w, double h, const std::string&,
                                 const ShapeStyle* style) const override {
    auto rect = rect_svg(x, y, w, h);
    rect.set("rx", kRoundedRadius).set("ry", kRoundedRadius);
    return {styled(std::move(rect), style)};
  }
};

class StadiumRenderer : public BoxShape {
 public:
  std::vector<SvgElement> render(double x, double y, double w, double h, const std::string&,
                                 const ShapeStyle* style) const override {
    auto rect = rect_svg(x, y, w, h);
    // Rounding both radii by half the height turns the short ends into half circles when the box
    // is wider than tall.
    rect.set("rx", num(h / 2)).set("ry", num(h / 2));
    return {styled(std::move(rect), style)};
  }
};

class SubroutineRenderer : public BoxShape {
 public:
  std::vector<SvgElement> render(double x, double y, double w, double h, const std::string&,
                                 const ShapeStyle* style) const override {
    std::vector<SvgElement> out;
    out.push_back(styled(rect_svg(x, y, w, h), style));
    // Two vertical bars, one kSubroutineInset in from each side, run the full height inside the
    // rectangle.
    for (double line_x : {x + kSubroutineInset, x + w - kSubroutineInset}) {
      SvgElement line("line");
      line.set("x1", num(line_x)).set("y1", num(y)).set("x2", num(line_x)).set("y2", num(y + h));
      out.push_back(styled(std::move(line), style));
    }
    return out;
  }
};

class CylinderRenderer : public BoxShape {
 public:
  std::vector<SvgElement> render(double x, double y, double w, double h, const std::string&,
                                 const ShapeStyle* style) const override {
    // The body runs from the top ellipse's left point over its upper arc, down the right side,
    // back under the lower arc and up the left side. The top path draws the whole top ellipse, so
    // its lower rim shows over the body.
    double rx = w / 2;
    double ry = kCylinderRy;
    double ty = y + kCylinderRy;
    double bh = h - 2 * kCylinderRy;
    auto pt = [](double px, double py) { return num(px) + "," + num(py); };
    std::string radii = num(rx) + "," + num(ry);
    std::string body = "M " + pt(x, ty) + " A " + radii + " 0 0 1 " + pt(x + w, ty) + " L " +
                       pt(x + w, ty + bh) + " A " + radii + " 0 0 1 " + pt(x, ty + bh) + " Z";
    std::string top = "M " + pt(x, ty) + " A " + radii + " 0 0 1 " + pt(x + w, ty) + " A " +
                      radii + " 0 0 1 " + pt(x, ty);
    SvgElement body_path("path");
    body_path.set("d", body);
    SvgElement top_path("path");
    top_path.set("d", top);
    std::vector<SvgElement> out;
    out.push_back(styled(std::move(body_path), style));
    out.push_back(styled(std::move(top_path), style));
    return out;
  }
};

class CircleRenderer : public ShapeRenderer {
 public:
  std::vector<SvgElement> render(double x, double y, double w, double h, const std::string&,
                                 const ShapeStyle* style) const override {
    SvgElement circle("circle");
    circle.set("cx", num(x + w / 2)).set("cy", num(y + h / 2)).set("r", num(std::max(w, h) / 2));
    return {styled(std::move(circle), style)};
  }
  ShapePoint connection_point(double x, double y, double w, double h,
                              double angle) const override {
    // The connection point lies on the drawn circle, whose radius is the larger half-side, not on
    // the box; a double circle inherits this and clips against its outer ring.
    double r = std::max(w, h) / 2;
    auto c = centre_of(x, y, w, h);
    return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
  }
};

class DoubleCircleRenderer : public CircleRenderer {
 public:
  std::vector<SvgElement> render(double x, double y, double w, double h, const std::string&,
                                 const ShapeStyle* style) const override {
    double r = std::max(w, h) / 2;
    std::vector<SvgElement> out;
    // The outer ring fills the larger half-side; the inner ring is kDoubleCircleGap smaller.
    for (double radius : {r, r - kDoubleCircleGap}) {
      SvgElement circle("circle");
      circle.set("cx", num(x + w / 2)).set("cy", num(y + h / 2)).set("r", num(radius));
      out.push_back(styled(std::move(circle), style));
    }
    return out;
  }
};

class AsymmetricRenderer : public PolygonShape {
 protected:
  std::vector<ShapePoint> vertices(double x, double y, double w, double h) const override {
    // A rectangle whose left side is notched inwards to a point h/4 in at mid-height.
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x + h / 4, y + h / 2}};
  }
};

class DiamondRenderer : public PolygonShape {
 protected:
  std::vector<ShapePoint> vertices(double x, double y, double w, double h) const override {
    double cx = x + w / 2;
    double cy = y + h / 2;
    return {{cx, y}, {x + w, cy}, {cx, y + h}, {x, cy}};
  }
};

class HexagonRenderer : public PolygonShape {
 protected:
  std::vector<ShapePoint> vertices(double x, double y, double w, double h) const override {
    double i = w / 4;
    // Top and bottom sides are inset a quarter of the width at each end, and the left and right
    // vertices sit at mid-height.
    return {{x + i, y},     {x + w - i, y}, {x + w, y + h / 2},
            {x + w - i, y + h}, {x + i, y + h}, {x, y + h / 2}};
  }
};

class ParallelogramRenderer : public PolygonShape {
 protected:
  std::vector<ShapePoint> vertices(double x, double y, double w, double h) const override {
    // With w 100 the top runs from x+10 to x+100 and the bottom from x to x+90, leaning right; the
    // alternate leans the other way.
    double s = kSkew * w;
    return {{x + s, y}, {x + w, y}, {x + w - s, y + h}, {x, y + h}};
  }
};

class ParallelogramAltRenderer : public PolygonShape {
 protected:
  std::vector<ShapePoint> vertices(double x, double y, double w, double h) const override {
    double s = kSkew * w;
    return {{x, y}, {x + w - s, y}, {x + w, y + h}, {x + s, y + h}};
  }
};

class TrapezoidRenderer : public PolygonShape {
 protected:
  std::vector<ShapePoint> vertices(double x, double y, double w, double h) const override {
    // The top side is narrower by 10% of the width at each end; the alternate narrows the bottom
    // instead.
    double s = kTrapezoidInset * w;
    return {{x + s, y}, {x + w - s, y}, {x + w, y + h}, {x, y + h}};
  }
};

class TrapezoidAltRenderer : public PolygonShape {
 protected:
  std::vector<ShapePoint> vertices(double x, double y, double w, double h) const override {
    double s = kTrapezoidInset * w;
    return {{x, y}, {x + w, y}, {x + w - s, y + h}, {x + s, y + h}};
  }
};

// Solves centre + t*(dx,dy) = a + s*(b-a) for each edge. Since the direction has unit length, t is
// the distance along the ray and s the share of the edge. Edges parallel to the ray are skipped. A
// hit counts only ahead of the centre, with s inside the edge allowing a small tolerance so a ray
// through a vertex still hits; the nearest hit wins. For a 100 by 50 box at the origin and angle
// 0, the right edge gives t 50 and s 0.5, so (100,25).
ShapePoint ray_polygon_intersection(ShapePoint centre, double angle_rad, std::span<const ShapePoint> polygon) {
  double dx = std::cos(angle_rad);
  double dy = std::sin(angle_rad);
  double best_t = std::numeric_limits<double>::infinity();
  bool found = false;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const auto& a = polygon[i];
    const auto& b = polygon[(i + 1) % polygon.size()];
    double ex = b.x - a.x;
    double ey = b.y - a.y;
    double cross = dx * ey - dy * ex;
    if (std::abs(cross) < 1e-12) continue;
    double t = ((a.x - centre.x) * ey - (a.y - centre.y) * ex) / cross;
    double s = ((a.x - centre.x) * dy - (a.y - centre.y) * dx) / cross;
    if (t > 1e-9 && s >= -1e-9 && s <= 1.000000001 && t < best_t) {
      best_t = t;
      found = true;
    }
  }
  // With no edge hit, falls back to the point one unit from the centre along the ray.
  if (!found) return {centre.x + dx, centre.y + dy};
  return {centre.x + best_t * dx, centre.y + best_t * dy};
}

// Each renderer is built once on first call and shared afterwards, so callers may keep the
// reference.
const ShapeRenderer& get_shape_renderer(NodeShape shape) {
  static const RectRenderer rect;
  static const RoundedRectRenderer rounded;
  static const StadiumRenderer stadium;
  static const SubroutineRenderer subroutine;
  static const CylinderRenderer cylinder;
  static const CircleRenderer circle;
  static const DoubleCircleRenderer double_circle;
  static const AsymmetricRenderer asymmetric;
  static const DiamondRenderer diamond;
  static const HexagonRenderer hexagon;
  static const ParallelogramRenderer parallelogram;
  static const ParallelogramAltRenderer parallelogram_alt;
  static const TrapezoidRenderer trapezoid;
  static const TrapezoidAltRenderer trapezoid_alt;
  switch (shape) {
    case NodeShape::rect: return rect;
    case NodeShape::rounded: return rounded;
    case NodeShape::stadium: return stadium;
    case NodeShape::subroutine: return subroutine;
    case NodeShape::cylinder: return cylinder;
    case NodeShape::circle: return circle;
    case NodeShape::double_circle: return double_circle;
    case NodeShape::asymmetric: return asymmetric;
    case NodeShape::diamond: return diamond;
    case NodeShape::hexagon: return hexagon;
    case NodeShape::parallelogram: return parallelogram;
    case NodeShape::parallelogram_alt: return parallelogram_alt;
    case NodeShape::trapezoid: return trapezoid;
    case NodeShape::trapezoid_alt: return trapezoid_alt;
  }
  // Reached only for a value outside the listed shapes.
  throw std::out_of_range("No renderer for shape " + std::to_string(static_cast<int>(shape)));
}

// Joins entries as name:value separated by ';' in the order ShapeStyle iterates them, e.g. fill
// red and stroke blue give "fill:red;stroke:blue".
std::string style_attribute_value(const ShapeStyle& style) {
  std::string out;
  for (const auto& [name, value] : style) {
    if (!out.empty()) out += ';';
    out += name + ":" + value;
  }
  return out;
}

}  // namespace skedra
