#include "utils/glyph_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

double glyph_amount(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return 0.0;
    }
    double amount = 0.0;
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::QString:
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

QString group_thousands(const std::string& fixed)
{
    const bool negative = !fixed.empty() && fixed.front() == '-';
    const std::string digits = negative ? fixed.substr(1) : fixed;
    const size_t point = digits.find('.');
    const std::string whole = digits.substr(0, point);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += whole[i];
    }
    if (point != std::string::npos) {
        grouped += digits.substr(point);
    }
    return QString::fromStdString((negative ? "-" : "") + grouped);
}

}  // namespace

QString format_whole_glyphs(const QVariant& value)
{
    const double amount = glyph_amount(value);
    const double rounded = std::copysign(std::trunc(std::fabs(amount) + 0.5), amount);
    if (rounded == 0.0) {
        return QStringLiteral("0");
    }
    return group_thousands(fixed_text(rounded, 0));
}

QString format_glyphs(const QVariant& value, int max_fraction_digits)
{
    if (max_fraction_digits <= 0) {
        return format_whole_glyphs(value);
    }
    QString text = group_thousands(fixed_text(glyph_amount(value), max_fraction_digits));
    while (text.endsWith(u'0') && text.contains(u'.')) {
        text.chop(1);
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    if (text.isEmpty() || text == u"-0") {
        return QStringLiteral("0");
    }
    return text;
}
