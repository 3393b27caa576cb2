#pragma once
// The time text of a transcript row: local 24-hour "HH:mm".
#include <QDateTime>
#include <QString>

#include <variant>

// A date-time is used as it is; a text is read as ISO 8601 ("Z" = UTC, a
// zone is converted to local time, none means local); an unreadable text
// shows its first 16 characters; nothing or blank means `now`.
QString _format_message_time(const QString& value, const QDateTime& now = QDateTime::currentDateTime());
QString _format_message_time(const QDateTime& value);
