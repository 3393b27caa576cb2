#pragma once
// The focus status vocabulary shared by the focus service, the focus panes
// and the engine.
#include <QString>
#include <QStringList>

#include <optional>

// In the order the focus panes list them.
inline const QStringList FOCUS_STATUSES = {
    QStringLiteral("DRAFT"), QStringLiteral("IN_PROGRESS"), QStringLiteral("BLOCKED"), QStringLiteral("VERIFY"),
    QStringLiteral("DONE"),  QStringLiteral("CANCELLED"),   QStringLiteral("ARCHIVED"),
};
// The choices of the focus editor.
inline const QStringList EDITABLE_FOCUS_STATUSES = {
    QStringLiteral("DRAFT"), QStringLiteral("IN_PROGRESS"), QStringLiteral("BLOCKED"),
    QStringLiteral("VERIFY"), QStringLiteral("DONE"),       QStringLiteral("CANCELLED"),
};
// Both spellings of cancelled are in use on the server.
inline const QStringList CLOSED_FOCUS_STATUSES = {
    QStringLiteral("DONE"),     QStringLiteral("CLOSED"),   QStringLiteral("ARCHIVED"),
    QStringLiteral("CANCELED"), QStringLiteral("RESOLVED"), QStringLiteral("CANCELLED"),
};

// Trimmed, upper-cased, blanks as "_": "in progress" is "IN_PROGRESS".
QString normalize_focus_status(const std::optional<QString>& status);
bool is_closed_focus_status(const std::optional<QString>& status);

// A status in words of the interface language ("IN_PROGRESS" reads "In
// progress"); a status outside the vocabulary reads as its words, "_" as
// blanks, first letter upper-case.
QString focus_status_label(const QString& status);
