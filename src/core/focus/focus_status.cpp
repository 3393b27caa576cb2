/*
 * Normalises status codes, checks them against the closed set and turns them into labels in the
 * interface language. A missing status normalises to the empty string, which is in none of the
 * status lists, so it never counts as closed.
 */
#include "core/focus/focus_status.h"

#include "utils/translation.h"
#include "utils/translation_marker.h"

#include <utility>

QString normalize_focus_status(const std::optional<QString>& status)
{
    if (!status) {
        return {};
    }
    return status->trimmed().toUpper().replace(u' ', u'_');
}

bool is_closed_focus_status(const std::optional<QString>& status)
{
    return CLOSED_FOCUS_STATUSES.contains(normalize_focus_status(status));
}

QString focus_status_label(const QString& status)
{
    // Both spellings of cancelled share one label, and "CLOSED" reads "Completed" rather than
    // "Closed".
    static const std::pair<const char*, const char*> kLabels[] = {
        {"DRAFT", N_("Draft")},         {"IN_PROGRESS", N_("In progress")}, {"BLOCKED", N_("Blocked")},
        {"VERIFY", N_("Verify")},       {"DONE", N_("Done")},               {"CANCELLED", N_("Cancelled")},
        {"CANCELED", N_("Cancelled")},  {"ARCHIVED", N_("Archived")},       {"CLOSED", N_("Completed")},
        {"RESOLVED", N_("Resolved")},   {"WAITING", N_("Waiting")},
    };
    const QString code = normalize_focus_status(status);
    for (const auto& [known, label] : kLabels) {
        if (code == QLatin1String(known)) {
            return _(QString::fromLatin1(label));
        }
    }
    // A code outside the table is rebuilt from the status as given, not from its normalised form.
    // For example, "ON_HOLD" and "on hold" both read "On hold".
    QString words = status.trimmed().toLower().replace(u'_', u' ');
    if (!words.isEmpty()) {
        words[0] = words[0].toUpper();
    }
    return words;
}
