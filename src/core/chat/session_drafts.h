#pragma once
// What the user had typed when their session ended under their hands (the
// server rejected it, or they signed out): kept in memory for that account
// only, and given back to the chat window of its next sign-in.
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct SessionDraft {
    // The composer's text per project.
    QHash<QString, QString> texts;
    // The attached images, base64 PNG texts in order.
    QStringList images;

    bool empty() const;
};

// Replaces what was kept for `account`; an empty account or draft keeps nothing.
void keep_session_draft(const QString& account, const SessionDraft& draft);
// What was kept for `account`, forgotten as it is taken.
std::optional<SessionDraft> take_session_draft(const QString& account);
