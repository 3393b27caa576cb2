/*
 * Checks that `get_theme` hands out the shared global theme objects, and that an unknown name
 * throws `std::invalid_argument` naming it and listing the valid names in alphabetical order. It
 * also spot-checks some built-in colours and sizes.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "skedra/theme/theme.h"

namespace skedra {
namespace {

TEST(Theme, GetThemeReturnsTheSharedInstances)
{
    // Comparing addresses shows the lookup returns the global object itself, not an equal copy.
    EXPECT_EQ(&get_theme("default"), &DEFAULT_THEME);
    EXPECT_EQ(&get_theme("dark"), &DARK_THEME);
    EXPECT_EQ(&get_theme("forest"), &FOREST_THEME);
    EXPECT_EQ(&get_theme("neutral"), &NEUTRAL_THEME);
    // An equal record is still a different instance.
    Theme copy;
    // A default-constructed Theme compares equal to DEFAULT_THEME, so `==` compares the values
    // held.
    EXPECT_EQ(copy, DEFAULT_THEME);
    EXPECT_NE(&copy, &DEFAULT_THEME);
}

TEST(Theme, UnknownNameNamesItAndTheValidNames)
{
    struct Case {
        const char* name;
        const char* message;
    };
    // Names are case-sensitive ("Dark" fails), an empty name is still quoted, and a name
    // containing a single quote is wrapped in double quotes.
    const Case cases[] = {
        {"Dark", "Unknown theme 'Dark'. Valid themes: dark, default, forest, neutral"},
        {"", "Unknown theme ''. Valid themes: dark, default, forest, neutral"},
        {"it's", "Unknown theme \"it's\". Valid themes: dark, default, forest, neutral"},
    };
    for (const auto& c : cases) {
        try {
            get_theme(c.name);
            // Reached only when nothing was thrown; an exception of another type escapes and fails
            // the test.
            ADD_FAILURE() << c.name;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(Theme, BuiltInValues)
{
    EXPECT_EQ(DEFAULT_THEME.node_fill, "#ECECFF");
    EXPECT_EQ(DEFAULT_THEME.font_family,
              "\"trebuchet ms\", verdana, arial, sans-serif, \"Apple Color Emoji\", \"Segoe UI Emoji\", "
              "\"Noto Color Emoji\", \"Twemoji Mozilla\"");
    EXPECT_EQ(DARK_THEME.background_color, "#1f2020");
    EXPECT_EQ(DARK_THEME.edge_label_bg, "rgba(31,32,32,0.8)");
    EXPECT_EQ(DARK_THEME.node_font_size, "16px");
    EXPECT_EQ(FOREST_THEME.subgraph_stroke, "#388e3c");
    EXPECT_EQ(FOREST_THEME.node_text_color, "#333333");
    EXPECT_EQ(NEUTRAL_THEME.node_stroke, "#999999");
    EXPECT_EQ(NEUTRAL_THEME.edge_stroke, "#333333");
    // The radius is held as a number, unlike the colours, which are strings.
    EXPECT_EQ(NEUTRAL_THEME.node_border_radius, 5.0);
}

}  // namespace
}  // namespace skedra
