/*
 * Tests jsonText: by default non-ASCII is escaped and 2.0 keeps its decimal point; options allow
 * indenting and raw characters.
 */
#include "utils/json_text.h"

#include <gtest/gtest.h>

TEST(JsonText, KeepsNonAsciiWhenAskedAndConvertsToQString)
{
    const Json value = Json::parse(R"({"name": "Zoë", "size": 2.0})");
    EXPECT_EQ(jsonText(value), QStringLiteral("{\"name\": \"Zo\\u00eb\", \"size\": 2.0}"));
    EXPECT_EQ(jsonText(value, {.indent = 2, .ensure_ascii = false}),
              QStringLiteral("{\n  \"name\": \"Zoë\",\n  \"size\": 2.0\n}"));
}
