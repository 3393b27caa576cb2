/*
 * Measures the advance of 'M' and requires every character from '!' through '~' to match it under
 * qFuzzyCompare; a non-positive width fails.
 */
#include "support/font_checks.h"

#include <QFontMetricsF>

bool draws_at_one_width(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
    if (width <= 0) {
        return false;
    }
    for (char c = '!'; c <= '~'; ++c) {
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(c)), width)) {
            return false;
        }
    }
    return true;
}
