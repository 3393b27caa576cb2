/*
 * Renders a pie chart as SVG text. It totals the slice values, turns each slice into a percentage
 * and a legend line, then sizes the canvas from the slice count and the widest measured legend
 * line. It then writes a style block, an optional title, a wedge and a percentage label for each
 * slice (or a single circle when there is one slice), and a legend of swatches. Wedge and swatch
 * both take their colour from the fixed list by the slice's index, so the two always match.
 */
#include "skedra/render/pie_svg.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "skedra/measure/text_measurer.h"
#include "skedra/parser/parse_error.h"
#include "skedra/render/text_svg.h"

namespace skedra {
namespace {

// Slices past the tenth reuse these colours, by index modulo 10.
constexpr std::array<std::string_view, 10> kPieColors{
    "#4572A7", "#AA4643", "#89A54E", "#80699B", "#3D96AE",
    "#DB843D", "#92A8CD", "#A47D7C", "#B5CA92", "#5C6BC0"};

constexpr int kCentreX = 200;
constexpr int kRadius = 150;
constexpr int kTitleBand = 40;
constexpr int kLabelRadius = kRadius + 20;
constexpr int kLegendX = kCentreX + kRadius + 40;
constexpr int kLegendTextX = kLegendX + 22;
constexpr double kLegendFontSize = 14.0;
constexpr int kLegendWidth = 250;
constexpr int kLegendTop = 50;
constexpr int kLegendRow = 28;
constexpr int kSwatch = 16;
constexpr int kRightMargin = 20;
// 390 + 250 + 20 = 660 px, the narrowest canvas that fits the pie and a legend of default width.
constexpr int kMinWidth = kLegendX + kLegendWidth + kRightMargin;
// 200 + 150 + 40 = 390 px: the pie's bottom edge when untitled, plus a margin.
constexpr int kMinHeight = kCentreX + kRadius + 40;

// The raw value as printf's %g writes it: six significant digits, trailing
// zeros dropped, exponent form outside 1e-4..1e6.
std::string general(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

}  // namespace

std::string render_pie_svg(const PieChart& chart, const Theme* /*theme*/) {
  double total = 0.0;
  for (const auto& slice : chart.slices) total += slice.value;
  // A negated comparison, so an empty chart, a zero or negative sum, and a NaN sum are all
  // rejected here, before any percentage divides by the total.
  if (!(total > 0.0)) throw ParseError("Pie chart values add up to zero");
  if (!std::isfinite(total)) throw ParseError("Pie chart values add up to more than can be drawn");

  const bool titled = !chart.title.empty();
  const int band = titled ? kTitleBand : 0;
  // A title pushes the pie down by the 40 px band; the legend keeps its fixed top.
  const int cy = kCentreX + band;
  const int count = static_cast<int>(chart.slices.size());
  // Tall legends grow the canvas. For example, 20 slices untitled give 28 × 20 + 40 = 600, which
  // exceeds 390.
  const int height = std::max(kMinHeight, band + kLegendRow * count + 40);

  std::vector<std::string> percentages;
  for (const auto& slice : chart.slices) percentages.push_back(fixed(slice.value / total * 100.0, 1) + "%");
  std::vector<std::string> legend;
  for (std::size_t i = 0; i < chart.slices.size(); ++i) {
    std::string text = chart.slices[i].label + ": " + percentages[i];
    if (chart.show_data) text += " (" + general(chart.slices[i].value) + ")";
    legend.push_back(std::move(text));
  }
  // The canvas grows to the longest legend line, so that no viewer that
  // clips to the canvas cuts it; the legend text is drawn as written.
  double legend_width = 0.0;
  for (const auto& text : legend) legend_width = std::max(legend_width, plain_line_width(text, kLegendFontSize));
  // For example, a 300 px legend line gives 412 + 300 + 20 = 732, which is wider than 660.
  const long long width =
      std::max<long long>(kMinWidth, kLegendTextX + static_cast<long long>(std::ceil(legend_width)) + kRightMargin);

  TextSvg svg;
  svg.line("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\">");
  svg.line("<style>");
  svg.line(".pie-title { font-family: sans-serif; font-size: 20px; font-weight: bold; text-anchor: middle; }");
  svg.line(".pie-label { font-family: sans-serif; font-size: 12px; text-anchor: middle; fill: #333; }");
  svg.line("text.pie-legend { font-family: sans-serif; font-size: 14px; fill: #333; }");
  svg.line(".pie-slice { stroke: #fff; stroke-width: 2; }");
  svg.line("</style>");
  if (titled) {
    svg.line("<text x=\"200\" y=\"25\" class=\"pie-title\">" + escape_text(chart.title) + "</text>");
  }

  const std::string centre = std::to_string(kCentreX) + " " + std::to_string(cy);
  // A lone slice is drawn as a circle, because an arc whose end point equals its start point would
  // draw nothing.
  if (count == 1) {
    svg.line("<circle cx=\"200\" cy=\"" + std::to_string(cy) + "\" r=\"150\" fill=\"" +
             std::string(kPieColors[0]) + "\" class=\"pie-slice\" data-slice-label=\"" +
             escape_quoted(chart.slices[0].label) + "\"/>");
  } else {
    // The sweep starts at the top of the pie (y grows downward) and turns clockwise, which is
    // sweep flag 1. For example, a share of 1/4 runs from (200, cy−150) to (350, cy).
    double angle = -std::numbers::pi / 2;
    for (int i = 0; i < count; ++i) {
      const PieSlice& slice = chart.slices[static_cast<std::size_t>(i)];
      double sweep = slice.value / total * 2 * std::numbers::pi;
      double end = angle + sweep;
      double middle = angle + sweep / 2;
      auto point = [&](double a, int radius, int decimals) {
        return fixed(kCentreX + radius * std::cos(a), decimals) + " " +
               fixed(cy + radius * std::sin(a), decimals);
      };
      // The large-arc flag is set only for shares over half the pie, such as 0.6 of the total
      // (216°). Without it, the renderer would take the short way round.
      bool large = slice.value / total * 360.0 > 180.0;
      std::string d = "M " + centre + " L " + point(angle, kRadius, 4) + " A 150 150 0 " +
                      (large ? "1" : "0") + " 1 " + point(end, kRadius, 4) + " Z";
      std::string colour(kPieColors[static_cast<std::size_t>(i) % kPieColors.size()]);
      svg.line("<path d=\"" + d + "\" fill=\"" + colour + "\" class=\"pie-slice\" data-slice-label=\"" +
               escape_quoted(slice.label) + "\"/>");
      // Each percentage is centred 20 px outside the rim, at the middle angle of its wedge.
      svg.line("<text x=\"" + fixed(kCentreX + kLabelRadius * std::cos(middle), 2) + "\" y=\"" +
               fixed(cy + kLabelRadius * std::sin(middle), 2) + "\" class=\"pie-label\">" +
               percentages[static_cast<std::size_t>(i)] + "</text>");
      angle = end;
    }
  }

  for (int i = 0; i < count; ++i) {
    std::string colour(kPieColors[static_cast<std::size_t>(i) % kPieColors.size()]);
    // Rows are 28 px apart, starting at 50. Row i's 16 px swatch spans top to top+16.
    int top = kLegendTop + kLegendRow * i;
    svg.line("<rect x=\"" + std::to_string(kLegendX) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
             std::to_string(kSwatch) + "\" height=\"" + std::to_string(kSwatch) + "\" fill=\"" + colour +
             "\" class=\"pie-legend\"/>");
    // Baseline 13 px below the row top, so the 14 px text sits alongside its swatch.
    svg.line("<text x=\"" + std::to_string(kLegendTextX) + "\" y=\"" + std::to_string(top + 13) +
             "\" class=\"pie-legend\">" + escape_text(legend[static_cast<std::size_t>(i)]) + "</text>");
  }
  svg.line("</svg>");
  return svg.finish();
}

}  // namespace skedra
