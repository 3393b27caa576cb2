/*
 * Lets GoogleTest show QString, QByteArray and QStringList values as readable text when an
 * assertion fails, by converting each one to a standard string.
 */
#pragma once
// Readable GoogleTest failure messages for Qt values.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral("\", \"")).toStdString() << ']';
}
