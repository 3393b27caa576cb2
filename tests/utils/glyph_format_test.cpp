/*
 * Tests format_whole_glyphs and format_glyphs, which turn a QVariant amount into text with
 * thousands separators. The first rounds to a whole number; the second rounds to at most two
 * decimals and drops trailing zeros. Numeric strings are parsed after trimming. Non-numeric text,
 * empty values, infinity, NaN, booleans and lists all format as 0. Separators follow the language
 * set through i18n.
 */
#include "utils/glyph_format.h"

#include "support/qt_printers.h"
#include "utils/i18n.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One input with its expected whole and two-decimal text.
struct Case {
    QVariant value;
    const char* whole;
    const char* two_digits;
};

TEST(GlyphFormat, FormatsAmountsOfAnyValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1234567, "1,234,567", "1,234,567"},
        {1234.5, "1,235", "1,234.5"},
        {100, "100", "100"},
        {0.125, "0", "0.12"},      // exact binary tie goes to the even digit
        {2.675, "3", "2.67"},      // 2.675 is just below the tie in binary
        {-0.001, "0", "0"},        // never "-0"
        {-2.5, "-3", "-2.5"},      // whole rounding is half away from zero
        {1234567.891, "1,234,568", "1,234,567.89"},
        {QString("12.5"), "13", "12.5"},
        {QString(" 7 "), "7", "7"},
        {QString("abc"), "0", "0"},
        {QString(""), "0", "0"},
        {inf, "0", "0"},
        {std::numeric_limits<double>::quiet_NaN(), "0", "0"},
        {QVariant(), "0", "0"},
        {false, "0", "0"},
        {QVariant::fromValue(QStringList{"1"}), "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString() + " " + c.whole);
        EXPECT_EQ(format_whole_glyphs(c.value), c.whole);
        EXPECT_EQ(format_glyphs(c.value), c.two_digits);
    }
    // An explicit digit count replaces the default of two.
    EXPECT_EQ(format_glyphs(1234.5678, 0), "1,235");
    EXPECT_EQ(format_glyphs(-1234.5678, 3), "-1,234.568");
}

// The interface language decides the separators; the rounding and the
// dropped zeros stay the same.
TEST(GlyphFormat, SeparatorsFollowTheInterfaceLanguage)
{
    struct LanguageCase {
        const char* locale;
        QVariant value;
        QString whole;
        QString two_digits;
    };
    // ru_RU groups thousands with a no-break space and uses a comma before decimals.
    const QString nbsp(QChar(0x00A0));
    const LanguageCase cases[] = {
        {"en_US", 8800, "8,800", "8,800"},
        {"en_US", -1234.5, "-1,235", "-1,234.5"},
        {"ru_RU", 8800, "8" + nbsp + "800", "8" + nbsp + "800"},
        {"ru_RU", 1234567.891, "1" + nbsp + "234" + nbsp + "568", "1" + nbsp + "234" + nbsp + "567,89"},
        {"ru_RU", -1234.5, "-1" + nbsp + "235", "-1" + nbsp + "234,5"},
        {"ru_RU", 0.125, "0", "0,12"},
        {"ru_RU", 100, "100", "100"},
        {"ru_RU", -0.001, "0", "0"},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.value.toString().toStdString());
        i18n().set_language(QString::fromLatin1(c.locale));
        EXPECT_EQ(format_whole_glyphs(c.value), c.whole);
        EXPECT_EQ(format_glyphs(c.value), c.two_digits);
    }
    // The language is global state, so it is set back to en_US to keep the separators other tests
    // expect.
    i18n().set_language(QStringLiteral("en_US"));
}

}  // namespace
