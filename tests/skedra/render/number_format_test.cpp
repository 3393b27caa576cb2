#include "skedra/render/number_format.h"

#include <gtest/gtest.h>

namespace skedra {
namespace {

TEST(NumberFormat, FormatFloatIsShortestRoundTripWithPointZero) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {10.0, "10.0"},   {12.5, "12.5"},        {-8.0, "-8.0"},     {0.0, "0.0"},
      {0.1, "0.1"},     {63.30488, "63.30488"}, {1e-05, "1e-05"},  {0.0001, "0.0001"},
      {1e16, "1e+16"},  {123456789012345.0, "123456789012345.0"},  {2.0 / 3.0, "0.6666666666666666"},
      {-0.5, "-0.5"},   {1.5e-7, "1.5e-07"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.expected) << c.value;
}

TEST(NumberFormat, RoundCoordKeepsAtMostTwoDecimals) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {5.0, "5"},   {2.50, "2.5"}, {3.14159, "3.14"}, {-0.001, "0"},  {-0.0, "0"},
      {-8.0, "-8"}, {100.0, "100"}, {0.005, "0.01"},  {2.675, "2.67"}, {19.999, "20"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_coord(c.value), c.expected) << c.value;
}

TEST(NumberFormat, TrimPassRoundsOnlyLongDecimals) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"M10.0,20.0 L30.25,40.125", "M10.0,20.0 L30.25,40.12"},  // exact tie: to even
      {"40.1251", "40.13"},
      {"63.30487804878049", "63.3"},
      {"-12.3456", "-12.35"},
      {"1.999", "2"},
      {"translate(3.14159,2.000) scale(0.03125)", "translate(3.14,2) scale(0.03)"},
      {"abc", "abc"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(round_svg_coords(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace skedra
