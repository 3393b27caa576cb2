#include "ui/components/transcript/message_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

constexpr int kUnreadablePrefix = 16;

QDateTime parse_iso(QString text)
{
    // Accept what the server's ISO writer produces: a space instead of "T",
    // a date alone, and fractions of up to six digits.
    if (text.size() > 10 && text[10] == u' ') {
        text[10] = u'T';
    }
    if (text.size() == 10) {
        text += QStringLiteral("T00:00:00");
    }
    static const QRegularExpression fraction(QStringLiteral(R"(\.(\d{3})\d+)"));
    text.replace(fraction, QStringLiteral(".\\1"));
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        parsed = QDateTime::fromString(text, Qt::ISODate);
    }
    return parsed;
}

} // namespace

QString _format_message_time(const QDateTime& value)
{
    return value.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString _format_message_time(const QString& value, const QDateTime& now)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        return _format_message_time(now);
    }
    const QDateTime parsed = parse_iso(text);
    if (!parsed.isValid()) {
        return text.left(kUnreadablePrefix);
    }
    return _format_message_time(parsed);
}
