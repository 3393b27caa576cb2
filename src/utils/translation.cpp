#include "utils/translation.h"

#include "utils/i18n.h"

QString _(const QString& text)
{
    return i18n().translate(text);
}

QString format_named(const QString& text,
                     std::initializer_list<std::pair<QString, QString>> values)
{
    // One pass over the text: a value that itself contains "{name}" is
    // inserted as it is, never expanded again.
    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'{', pos);
        if (open < 0) {
            break;
        }
        const qsizetype close = text.indexOf(u'}', open + 1);
        if (close < 0) {
            break;
        }
        const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
        const std::pair<QString, QString>* match = nullptr;
        for (const auto& value : values) {
            if (value.first == name) {
                match = &value;
                break;
            }
        }
        if (match == nullptr) {
            // Not a placeholder we fill: keep the brace and look further on.
            result += QStringView(text).mid(pos, open + 1 - pos);
            pos = open + 1;
            continue;
        }
        result += QStringView(text).mid(pos, open - pos);
        result += match->second;
        pos = close + 1;
    }
    result += QStringView(text).mid(pos);
    return result;
}
