#include "skedra/render/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "pytext/float_repr.h"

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

// The quick way for values of two decimals at most writes what Python's
// repr writes, like the general way.
TEST(NumberFormat, FormatFloatOfFewDecimalsIsTheShortestText) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    double magnitude = std::pow(10.0, -5.0 + 18.0 * unit(random));
    double cents = (i % 2 == 0 ? 1 : -1) * std::round(magnitude * 100.0) / 100.0;
    for (double value : {cents, std::nextafter(cents, 0.0), magnitude, std::round(magnitude)}) {
      ASSERT_EQ(format_float(value), pytext::float_repr(value)) << pytext::float_repr(value);
    }
  }
}

// Numbers written trimmed at once read exactly as the long text trimmed
// afterwards: whole, short and long values, exact ties on hundredths (to
// even), values just either side of a tie, both signs, the bounds where
// the shortest text turns to an exponent, and values that are not numbers.
TEST(NumberFormat, NumbersWrittenTrimmedMatchTheTrimPass) {
  std::vector<double> values = {0.0,     -0.0,    0.125,   0.375,    2.675,   1.005,     0.005,   0.015,
                                70.0,    100000.0, 1e11,    999999999999.99, 1e12, 1e-4,   9.99e-5, 0.00015,
                                19.995,  -19.995, 81.66666, -0.001,  -0.004,  0.994999, 0.995,   12.3,
                                1e15,    1.5e-7,  std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    double magnitude = std::pow(10.0, -6.0 + 19.0 * unit(random));
    double value = (i % 2 == 0 ? 1 : -1) * magnitude;
    values.push_back(value);
    // Hundredths and halves of hundredths, exact and one step either side.
    double cents = std::round(magnitude * 100.0) / 100.0;
    double tie = (std::floor(magnitude * 200.0) + 0.5) / 200.0;
    for (double near : {cents, tie}) {
      values.push_back(near);
      values.push_back(std::nextafter(near, 0.0));
      values.push_back(std::nextafter(near, INFINITY));
    }
  }
  for (double value : values) {
    std::string written;
    append_trimmed_number(written, value);
    ASSERT_EQ(written, round_svg_coords(format_float(value))) << format_float(value);
  }
}

}  // namespace
}  // namespace skedra
