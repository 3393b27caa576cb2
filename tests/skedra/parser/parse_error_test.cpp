/*
 * Checks that ParseError's what() gets a "Line N: " prefix only when a line number is given, while
 * message() and line() return the parts.
 */
#include <gtest/gtest.h>

#include "skedra/parser/parse_error.h"

namespace skedra {
namespace {

TEST(ParseError, LinePrefixOnlyWithALine)
{
    ParseError with_line("Cannot parse: 'x'", 3);
    EXPECT_STREQ(with_line.what(), "Line 3: Cannot parse: 'x'");
    EXPECT_EQ(with_line.line(), 3);
    EXPECT_EQ(with_line.message(), "Cannot parse: 'x'");

    ParseError without("Empty input");
    EXPECT_STREQ(without.what(), "Empty input");
    EXPECT_FALSE(without.line().has_value());
}

}  // namespace
}  // namespace skedra
