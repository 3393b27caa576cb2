#pragma once

// The model of a pie chart: an optional title and the slices in text order.

#include <string>
#include <vector>

namespace skedra {

struct PieSlice {
  std::string label;  // as written between the quotes, never empty
  double value = 0.0;  // finite, never negative

  friend bool operator==(const PieSlice&, const PieSlice&) = default;
};

struct PieChart {
  std::string title;  // empty when none is given
  bool show_data = false;  // the legend also shows the raw values
  std::vector<PieSlice> slices;  // at least one

  friend bool operator==(const PieChart&, const PieChart&) = default;
};

}  // namespace skedra
