#pragma once
// Display texts of glyph amounts (the unit of the account balance): digits
// grouped by three, never "-0", the group separator and the decimal point
// those of the interface language (English "1,234.5", Russian "1 234,5").
// Any value is accepted: null, empty, false, non-numeric texts, infinities
// and NaN all show as 0.
#include <QString>
#include <QVariant>

// Rounded half away from zero to a whole number: 1234567 -> "1,234,567"
// (in English), -2.5 -> "-3".
QString format_whole_glyphs(const QVariant& value);

// Up to `max_fraction_digits` fraction digits, correctly rounded from the
// binary value, trailing zeros dropped: 1234.5 -> "1,234.5", 0.125 -> "0.12".
// With 0 or fewer digits, as format_whole_glyphs.
QString format_glyphs(const QVariant& value, int max_fraction_digits = 2);

// The whole number format_whole_glyphs shows, for choosing the plural form
// of the words around it (clamped to 64 bits).
qint64 whole_glyph_count(const QVariant& value);

// "1 glyph", "1,000 glyphs" ("1 глиф", "1 000 глифов"): the whole amount
// with the word in the form the interface language uses for it.
QString format_glyph_count(const QVariant& value);
