/*
 * Checks the per-character text measure: widths summed character by character at a given font
 * size, a height of 1.4 times the size for each line, and label lines split at break tags and line
 * feeds. It also checks that emphasis markers are removed before measuring and that wrapping at
 * whitespace is greedy. The expected widths are built from shares of the font size such as 0.6,
 * 0.35 and 0.75, with one em for wide and emoji characters.
 */
#include <gtest/gtest.h>

#include "skedra/measure/text_measurer.h"

namespace skedra {
namespace {

constexpr double kTolerance = 1e-9;

TEST(TextMeasurer, MeasuresAtSixteen)
{
    struct Case {
        const char* text;
        double width;
        double height;
    };
    // At 16 a line is 22.4 tall, even for empty text. "i" and "l" are 5.6 wide, "m" and "W" are
    // 12, and most other characters are 9.6. Only lower-case break tags split a line, so "a<BR>bb"
    // is measured as seven characters. A variation selector adds no width, and two emoji joined by
    // a zero-width joiner count one em each.
    const Case cases[] = {
        {"", 0.0, 22.4},
        {"ill", 16.8, 22.4},
        {"mW", 24.0, 22.4},
        {"@.|!1tfj", 0.75 * 16 + 7 * 0.35 * 16, 22.4},
        {"fa:fa-car Car", 67.4, 22.4},
        {"fa:fa-nonexistent", 29.0, 22.4},
        {"**bold**", 34.4, 22.4},
        {"***x*** and _y_", 9.6 * 7, 22.4},
        {"a_b_c", 28.8, 22.4},
        {"a<br/>bb", 19.2, 44.8},
        {"a<br>bb", 19.2, 44.8},
        {"a<br />bb", 19.2, 44.8},
        {"a\nbb", 19.2, 44.8},
        {"a<BR>bb", 9.6 * 7, 22.4},
        {"\u2600\uFE0F", 16.0, 22.4},
        {"\u4e2d\u6587", 32.0, 22.4},
        {"\U0001F469\u200D\U0001F4BB", 32.0, 22.4},
        {"\U0001FA80", 16.0, 22.4},
        {"\u2139\u2190\u25A0\u2300", 64.0, 22.4},
        {"\u00e9", 9.6, 22.4},
        // A pair never spans a line feed.
        {"*a\nb*", 19.2, 44.8},
    };
    TextMeasurer measurer;
    for (const auto& c : cases) {
        const TextSize size = measurer.measure(c.text);
        EXPECT_NEAR(size.width, c.width, kTolerance) << c.text;
        EXPECT_NEAR(size.height, c.height, kTolerance) << c.text;
    }
}

TEST(TextMeasurer, FontSizeAndMeasureFn)
{
    TextMeasurer measurer;
    // At size 10 the 0.6 share gives a width of 6, and the 1.4 line height gives 14.
    EXPECT_NEAR(measurer.measure("A", 10.0).width, 6.0, kTolerance);
    EXPECT_NEAR(measurer.measure("A", 10.0).height, 14.0, kTolerance);
    MeasureFn fn = measurer.measure_fn();
    EXPECT_NEAR(fn("A", 16.0).width, 9.6, kTolerance);
    // The constructor sets the size that measure uses when it is given none.
    TextMeasurer small(12.0);
    EXPECT_NEAR(small.measure("A").height, 12 * 1.4, kTolerance);
}

TEST(TextMeasurer, EmphasisRemovalIsOnePass)
{
    // Markers are stripped in one pass, so a pair nested inside a stripped pair stays. Spaced
    // stars and an unpaired "__" are kept as written.
    EXPECT_EQ(strip_emphasis("**bold**"), "bold");
    EXPECT_EQ(strip_emphasis("***all***"), "all");
    EXPECT_EQ(strip_emphasis("__a__ *b* _c_"), "a b c");
    EXPECT_EQ(strip_emphasis("a_b_c"), "abc");
    EXPECT_EQ(strip_emphasis("**a *b* c**"), "a *b* c");
    EXPECT_EQ(strip_emphasis("__"), "__");
    EXPECT_EQ(strip_emphasis("2 * 3 = 6"), "2 * 3 = 6");
}

TEST(TextMeasurer, WrapsGreedilyAtWhitespace)
{
    // "aaa" is 28.8 wide; two words with a blank 67.2.
    auto three = wrap_line("aaa  aaa\taaa", 16, 40);
    EXPECT_EQ(three, (std::vector<std::string>{"aaa", "aaa", "aaa"}));
    // At 70, two words with one blank between them (67.2) fit on a line, so the third word wraps.
    auto two = wrap_line("aaa aaa aaa", 16, 70);
    EXPECT_EQ(two, (std::vector<std::string>{"aaa aaa", "aaa"}));
    // Text that fits comes back unchanged, spaces included. A word wider than the limit is never
    // broken, and an all-blank line stays one line.
    auto fits = wrap_line("  aaa  ", 16, 500);
    EXPECT_EQ(fits, (std::vector<std::string>{"  aaa  "}));
    auto long_word = wrap_line("aaaaaaaaaa", 16, 20);
    EXPECT_EQ(long_word, (std::vector<std::string>{"aaaaaaaaaa"}));
    auto blank = wrap_line("      ", 16, 1);
    EXPECT_EQ(blank, (std::vector<std::string>{"      "}));
    TextMeasurer measurer;
    // A width limit of 40 wraps the text to three lines, so the height is 3 × 22.4.
    EXPECT_NEAR(measurer.measure("aaa aaa aaa", 16.0, {}, 40).height, 3 * 22.4, kTolerance);
}

TEST(TextMeasurer, SplitsLabelLines)
{
    // Empty text still yields one empty line.
    EXPECT_EQ(split_label_lines(""), (std::vector<std::string>{""}));
    EXPECT_EQ(split_label_lines("a<br>b<br/>c<br />d\ne"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // Only tags count as breaks here; a line feed does not.
    EXPECT_TRUE(has_break_tag("x<br />y"));
    EXPECT_FALSE(has_break_tag("x\ny"));
}

}  // namespace
}  // namespace skedra
