/*
 * Keeps one unsent draft per account in a process-wide hash, keyed by the trimmed, lower-cased
 * account. keep_session_draft stores a draft that take_session_draft finds under any spelling of
 * the same address, removing it as it answers.
 */
#include "core/chat/session_drafts.h"

namespace {

// Accounts are e-mail addresses, compared as the server does: without case.
QString account_key(const QString& account)
{
    return account.trimmed().toLower();
}

QHash<QString, SessionDraft>& kept_drafts()
{
    static QHash<QString, SessionDraft> drafts;
    return drafts;
}

} // namespace

bool SessionDraft::empty() const
{
    // Texts of only whitespace count as empty.
    for (const QString& text : texts) {
        if (!text.trimmed().isEmpty()) {
            return false;
        }
    }
    return images.isEmpty();
}

void keep_session_draft(const QString& account, const SessionDraft& draft)
{
    const QString key = account_key(account);
    if (key.isEmpty()) {
        return;
    }
    if (draft.empty()) {
        kept_drafts().remove(key);
        return;
    }
    kept_drafts().insert(key, draft);
}

std::optional<SessionDraft> take_session_draft(const QString& account)
{
    const QString key = account_key(account);
    if (key.isEmpty() || !kept_drafts().contains(key)) {
        return std::nullopt;
    }
    return kept_drafts().take(key);
}
