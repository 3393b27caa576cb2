#include "core/focus/focus_status.h"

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
