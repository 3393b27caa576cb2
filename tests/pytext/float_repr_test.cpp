/*
 * Checks pytext::float_repr against a table of doubles and the text Python 3's repr() gives for
 * each. The table covers where fixed notation gives way to exponent notation, shortest round-trip
 * digits, signed zero, the smallest and largest doubles, and inf and nan.
 */
#include "pytext/float_repr.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Case {
    double value;
    const char* expected;
};

// Expected texts are Python 3's repr() of the same doubles.
const Case kCases[] = {
    {1.0, "1.0"},
    {0.1, "0.1"},
    {1e16, "1e+16"},
    {1.5e-07, "1.5e-07"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {1e15, "1000000000000000.0"},
    {9999999999999998.0, "9999999999999998.0"},
    {123456789012345678.0, "1.2345678901234568e+17"},
    {0.0001, "0.0001"},
    {0.00001, "1e-05"},
    {-2.5e-05, "-2.5e-05"},
    {1.0 / 3, "0.3333333333333333"},
    {2.0 / 3, "0.6666666666666666"},
    {-1.5, "-1.5"},
    {100.0, "100.0"},
    {123.456, "123.456"},
    {0.3, "0.3"},
    {1e-5 * 3, "3.0000000000000004e-05"},
    {12345.678e10, "123456780000000.0"},
    {9007199254740993.0, "9007199254740992.0"},
    {1e22, "1e+22"},
    {1e100, "1e+100"},
    {1e-100, "1e-100"},
    {5e-324, "5e-324"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    {2.2250738585072014e-308, "2.2250738585072014e-308"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST(FloatRepr, MatchesPythonRepr)
{
    // The rows pin both switch points: 1e15 still prints in fixed form while 1e16 uses an
    // exponent, and 0.0001 stays fixed while 0.00001 becomes 1e-05. Each failure message carries
    // the expected text, so the failing row is visible.
    for (const Case& c : kCases) EXPECT_EQ(pytext::float_repr(c.value), c.expected) << c.expected;
}

}  // namespace
