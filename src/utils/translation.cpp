#include "utils/translation.h"

QString _(const QString& text)
{
    return text;
}

QString format_named(const QString& text,
                     std::initializer_list<std::pair<QString, QString>> values)
{
    QString result = text;
    for (const auto& [name, value] : values) {
        result.replace(u'{' + name + u'}', value);
    }
    return result;
}
