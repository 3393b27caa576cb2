#include "utils/translation_plural.h"

#include "utils/i18n.h"

#include <cstdint>

QString _n(const char* singular, const char* plural, qint64 count)
{
    // Negative counts take the form of their size: catalogue rules know
    // only n >= 0.
    const std::uint64_t n = count < 0 ? std::uint64_t(0) - std::uint64_t(count) : std::uint64_t(count);
    return i18n().translate_plural(QString::fromUtf8(singular), QString::fromUtf8(plural), n);
}
