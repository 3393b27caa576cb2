/*
 * Turns loosely typed amounts into glyph counts and text in the interface language. glyph_amount
 * reads a number or falls back to zero, fixed_text renders it with set fraction digits regardless
 * of the process locale, and localised adds the language's separators; the public functions round,
 * trim fraction zeros, clamp or pick a plural form.
 */
#include "utils/glyph_format.h"

#include "utils/i18n.h"
#include "utils/translation.h"
#include "utils/translation_plural.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

double glyph_amount(const QVariant& value)
{
    // Missing, null, unparsable, NaN and infinite inputs all count as zero.
    if (!value.isValid() || value.isNull()) {
        return 0.0;
    }
    double amount = 0.0;
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::QString:
        // Strings and byte arrays are parsed after trimming blanks, so " 12.5 " reads as 12.5.
        amount = value.toString().trimmed().toDouble(&ok);
        break;
    case QMetaType::QByteArray:
        amount = value.toByteArray().trimmed().toDouble(&ok);
        break;
    default:
        if (!value.canConvert<double>()) {
            return 0.0;
        }
        amount = value.toDouble(&ok);
        break;
    }
    if (!ok || !std::isfinite(amount)) {
        return 0.0;
    }
    return amount;
}

// Fixed-point text of `amount`; std::to_chars rounds correctly from the
// binary value (exact ties to even) and ignores the process locale.
std::string fixed_text(double amount, int fraction_digits)
{
    std::array<char, 512> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), amount,
                                      std::chars_format::fixed, fraction_digits);
    if (result.ec != std::errc()) {
        return "0";
    }
    return std::string(buffer.data(), result.ptr);
}

// `plain` is an optional "-", digits and an optional "." fraction; the
// digits are grouped by three and both separators are the interface
// language's ("1,234.5" in English, "1 234,5" in Russian).
QString localised(const std::string& plain)
{
    const QLocale locale(i18n().current_locale());
    const bool negative = !plain.empty() && plain.front() == '-';
    const std::string digits = negative ? plain.substr(1) : plain;
    const size_t point = digits.find('.');
    const std::string whole = digits.substr(0, point);
    QString text = negative ? QStringLiteral("-") : QString();
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes before each digit that starts a group of three counted from the right:
        // "1234567" becomes 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            text += locale.groupSeparator();
        }
        text += QLatin1Char(whole[i]);
    }
    if (point != std::string::npos) {
        text += locale.decimalPoint() + QString::fromStdString(digits.substr(point + 1));
    }
    return text;
}

}  // namespace

QString format_whole_glyphs(const QVariant& value)
{
    const double amount = glyph_amount(value);
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::copysign(std::trunc(std::fabs(amount) + 0.5), amount);
    // Any amount that rounds to zero, -0.4 included, prints as plain "0" without a sign.
    if (rounded == 0.0) {
        return QStringLiteral("0");
    }
    return localised(fixed_text(rounded, 0));
}

QString format_glyphs(const QVariant& value, int max_fraction_digits)
{
    if (max_fraction_digits <= 0) {
        return format_whole_glyphs(value);
    }
    std::string text = fixed_text(glyph_amount(value), max_fraction_digits);
    // Zeros are trimmed only when a point exists, so 1.250 becomes 1.25, and 2.000 becomes 2 once
    // the bare point is dropped below.
    while (!text.empty() && text.back() == '0' && text.find('.') != std::string::npos) {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    // A small negative that rounds to -0 at this precision prints as 0.
    if (text.empty() || text == "-0") {
        return QStringLiteral("0");
    }
    return localised(text);
}

qint64 whole_glyph_count(const QVariant& value)
{
    const double amount = glyph_amount(value);
    const double rounded = std::copysign(std::trunc(std::fabs(amount) + 0.5), amount);
    // 2^63 itself is out of range; the bound below is the largest double under it.
    constexpr double kLimit = 9223372036854774784.0;
    // Clamping keeps the cast defined for amounts beyond the qint64 range.
    return static_cast<qint64>(std::clamp(rounded, -kLimit, kLimit));
}

QString format_glyph_count(const QVariant& value)
{
    // The count picks the plural form while the text shown is the localised figure, both from the
    // same rounding.
    return format_named(_n("{glyphs} glyph", "{glyphs} glyphs", whole_glyph_count(value)),
                        {{QStringLiteral("glyphs"), format_whole_glyphs(value)}});
}
