/*
 * Converts a margin spec held in a QVariant into QMargins, and wraps one child in a vertical
 * layout using those margins. An invalid spec throws std::invalid_argument from normalize_margins,
 * so the constructor fails before the child is added.
 */
#include "ui/components/margin_wrapper.h"

#include <QVBoxLayout>

#include <stdexcept>

namespace {

const char* const kMarginsError = "Margins must be int, (all,), (horiz, vert), or (L, T, R, B)";

// Only integer types count: doubles, bools and numeric strings are rejected, even when they would
// convert to int.
bool is_whole_number(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

}  // namespace

QMargins normalize_margins(const QVariant& margins)
{
    if (is_whole_number(margins)) {
        const int m = margins.toInt();
        return {m, m, m, m};
    }
    // Strings are excluded explicitly, so a text value falls through to the throw.
    if (margins.canConvert<QVariantList>() && margins.typeId() != QMetaType::QString) {
        const QVariantList values = margins.toList();
        for (const QVariant& value : values) {
            if (!is_whole_number(value)) {
                throw std::invalid_argument(kMarginsError);
            }
        }
        // Example: (4, 8) gives left 4, top 8, right 4, bottom 8. An empty list, or 3 or more than
        // 4 values, ends at the throw below.
        switch (values.size()) {
        case 1:
            return {values[0].toInt(), values[0].toInt(), values[0].toInt(), values[0].toInt()};
        case 2:
            return {values[0].toInt(), values[1].toInt(), values[0].toInt(), values[1].toInt()};
        case 4:
            return {values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt()};
        default:
            break;
        }
    }
    throw std::invalid_argument(kMarginsError);
}

MarginWrapper::MarginWrapper(QWidget* child, const QVariant& margins, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(normalize_margins(margins));
    layout->addWidget(child);
}
