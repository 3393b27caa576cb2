#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "skedra/ir/enums.h"
#include "skedra/ir/node.h"
#include "skedra/render/svg_element.h"

namespace skedra {

// A node's properties from its style statement, in the order written.
using ShapeStyle = PropertyMap;

struct ShapePoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const ShapePoint&) const = default;
};

// Draws one node shape's outline for a node box (top-left x, y, width, height)
// and finds where a ray from the box centre leaves it. Stateless; the label is
// drawn by the writer, not by the shape.
class ShapeRenderer {
 public:
  virtual ~ShapeRenderer() = default;
  virtual std::vector<SvgElement> render(double x, double y, double w, double h,
                                         const std::string& label,
                                         const ShapeStyle* style) const = 0;
  // angle_rad 0 points to +x; growing angles turn toward +y.
  virtual ShapePoint connection_point(double x, double y, double w, double h,
                                      double angle_rad) const = 0;
};

// Where a ray from `centre` at `angle_rad` leaves the closed polygon; one unit
// along the ray when it crosses no side.
ShapePoint ray_polygon_intersection(ShapePoint centre, double angle_rad, std::span<const ShapePoint> polygon);

// The `style` attribute text for a style map: name:value joined by ";".
std::string style_attribute_value(const ShapeStyle& style);

// The shared renderer of a shape; throws std::out_of_range naming a shape
// that has none.
const ShapeRenderer& get_shape_renderer(NodeShape shape);

class RectRenderer;
class RoundedRectRenderer;
class StadiumRenderer;
class SubroutineRenderer;
class CylinderRenderer;
class CircleRenderer;
class DoubleCircleRenderer;
class AsymmetricRenderer;
class DiamondRenderer;
class HexagonRenderer;
class ParallelogramRenderer;
class ParallelogramAltRenderer;
class TrapezoidRenderer;
class TrapezoidAltRenderer;

}  // namespace skedra
